#pragma once
#include <QString>

// Numbers as the program's log lines and file names write them: the shortest
// decimal text that reads back as the same value, always with a fraction
// ("48000.0", "1.5", "1718000000.123").
namespace NumberText {
QString shortest(double value);
QString shortest(float value);
}  // namespace NumberText
