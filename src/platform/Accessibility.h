#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

// What the desktop's accessibility interface tells about other applications
// (AT-SPI 2 on Linux). Any thread; every call waits at most about half a second
// for an application, so a hung one cannot stall the caller for long.
class Accessibility {
public:
    struct FocusedText {
        qint64 processIdentifier = 0;  // the process of the focused element
        QString selectedText;          // may be empty
    };
    virtual ~Accessibility() = default;
    // The accessibility bus answers.
    virtual bool isAvailable() = 0;
    // The element with the keyboard focus (tracked from focus events) and its selected text.
    virtual std::optional<FocusedText> focusedSelectedText() = 0;
    // Replaces the focused element's selection; false when it cannot be done.
    virtual bool replaceFocusedSelectedText(const QString& text) = 0;
    // Runs the menu item `item` of the menu `menu` of the application with this
    // process ("Edit", "Copy"); false when the application exposes no such item.
    virtual bool pressMenuItem(qint64 processIdentifier, const QString& menu, const QString& item) = 0;
};
