// A temporary folder of real files, removed with everything in it at the end of the test.
#pragma once
#include <map>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // ANSI, without a trailing backslash.
    const std::string& Path() const { return path; }
    std::string PathOf(const std::string& name) const { return path + "\\" + name; }

    // Creates (or replaces) a file holding `content`; the content defaults to the name itself.
    std::string Write(const std::string& name, const std::string& content);
    std::string Write(const std::string& name) { return Write(name, "content of " + name); }
    // Creates a subfolder and returns its path.
    std::string MakeFolder(const std::string& name);

    // Every file below the folder, by its path relative to it, with its content.
    std::map<std::string, std::string> Snapshot() const;

private:
    std::string path;
};
