/*
 * Finds the source and build folders from the environment and turns Unix paths into Windows paths
 * on drive Z:. It also makes, removes and walks folder trees with the Win32 find calls.
 * FreshFolder uses RemoveTree to empty a folder left by an earlier run before creating it again.
 */
#include "testpaths.h"
#include <windows.h>
#include <stdlib.h>

static std::string Env(const char *name)
{
    const char *value = getenv(name);
    // An unset variable gives an empty string, so StubPath then becomes Z:\sfxstub.exe.
    return value ? value : "";
}

std::string SourceDir() { return Env("SFX_SOURCE_DIR"); }
std::string BinaryDir() { return Env("SFX_BINARY_DIR"); }

std::string WinPath(const std::string &unixPath)
{
    // Only the slashes are changed: /a/b becomes Z:\a\b, and a relative a/b becomes Z:a\b.
    std::string out = "Z:";
    for (char c : unixPath)
        out += c == '/' ? '\\' : c;
    return out;
}

std::string StubPath() { return WinPath(BinaryDir() + "/sfxstub.exe"); }

void RemoveTree(const std::string &path)
{
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else {
                // The read-only attribute is cleared first, because DeleteFileA refuses a
                // read-only file.
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    // This runs even when the search failed, so a missing path just makes RemoveDirectoryA fail.
    // No error is reported.
    RemoveDirectoryA(path.c_str());
}

std::string FreshFolder(const std::string &name)
{
    std::string root = WinPath(BinaryDir() + "/test-output");
    // The root usually exists already, and then this call simply fails.
    CreateDirectoryA(root.c_str(), nullptr);
    std::string path = root + "\\" + name;
    RemoveTree(path);
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

static void VisitBelow(const std::string &root, const std::string &prefix, char separator,
                       const std::function<void(const std::string &, bool)> &visit)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // visit is called before the descent into a folder, which gives the parents-first order.
        // The prefix grows by the folder's name and the separator, so b inside a is reported as
        // a/b when the separator is '/'.
        visit(prefix + name, folder);
        if (folder)
            VisitBelow(root + "\\" + name, prefix + name + separator, separator, visit);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void VisitTree(const std::string &root, char separator,
               const std::function<void(const std::string &relative, bool folder)> &visit)
{
    VisitBelow(root, "", separator, visit);
}
