// Where a test finds the build and the sources, and how a Unix path looks to a program under wine.
#pragma once
#include <functional>
#include <string>

std::string SourceDir();   // SFX_SOURCE_DIR, as a Unix path
std::string BinaryDir();   // SFX_BINARY_DIR, as a Unix path
std::string WinPath(const std::string &unixPath);   // /a/b -> Z:\a\b
std::string StubPath();    // the x86_64 stub of this build, as a Windows path
// A new, empty folder for one test, as a Windows path (under the build's test-output folder).
std::string FreshFolder(const std::string &name);
// Removes a folder with everything in it (read-only files included).
void RemoveTree(const std::string &path);
// Calls visit for every file and folder below root, parents before their contents, with the path
// relative to root (components joined by separator) and whether it is a folder.
void VisitTree(const std::string &root, char separator,
               const std::function<void(const std::string &relative, bool folder)> &visit);
