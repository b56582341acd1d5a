#pragma once
#include <QStringList>

// The links on a start's command line. A sign-in link carries the account's
// token, and a process's arguments are readable by every local user (ps,
// /proc/<pid>/cmdline) for its whole life.
namespace LaunchArguments {
struct Taken {
    QStringList links;  // as given, in order
    QStringList shown;  // what each one's place in argv holds now
};

// Overwrites every URL among argv[1..] in place with its form without query,
// fragment or user info, padded with NULs; the full links live on only in the
// result. Call first thing in main(), before the toolkit copies the arguments.
Taken take(int argc, char** argv);
// The toolkit's arguments with each overwritten link put back, in order.
QStringList restore(const QStringList& arguments, const Taken& taken);
}  // namespace LaunchArguments
