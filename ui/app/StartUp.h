#pragma once
// The main program's start-up, step by step: branding and language, one running
// copy, the splash window, the scheme named on the command line, the program
// folders from the registry, the main INI, the groups, the main window with the
// line driver, the login, the rights, and a scheme run without the operator.
#include "MainWindow.h"
#include "texts/LanguageTexts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelan {

class InstanceLock;
class TStart;

inline constexpr const char* kInstanceName = "{79C7A579-B7D3-4C54-A28B-023C7C030F47}";
inline constexpr const char* kAutoLoginDefault = "Noneps";

struct TStartUpOptions {
    std::string ExeDir;            // empty: the executable's folder
    std::vector<std::string> Args; // command-line arguments without the program
    bool ShowSplash = true;
    TMainWindowOptions Window;
    // The message dialog (text, caption, buttons, kind) -> modal result.
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
    // The login window: fills the typed name and password; false when cancelled.
    std::function<bool()> ShowLogin;
};

// After the language file: the texts engine tables keep (line-state names, the
// confirmation texts) take the loaded ones.
void ApplyLoadedTexts(const LanguageTexts& t = texts());

// The folders read from the registry (empty when the key cannot be opened).
struct TStartFolders {
    bool KeyOpened = false;
    std::string ProgramDirectory;
    // No folder set and the executable's folder read-only: the user's data folder.
    bool PerUserDefault = false;
    std::string RegistryPath; // the file that sets the folders
    TProgramFolders Folders;
    std::string IniFileName = "Settings.ini";
    // The registry's values that name no folder here, as the operator is told of them.
    std::vector<std::string> Refused;
};

// The last argument without its first character, at most 255 characters.
std::string SchemeNameFromArgs(const std::vector<std::string>& args);
// A registry value with its trailing separators removed.
std::string StripTrailingDelimiter(std::string value);
// Reads (and creates when missing) the product's key; makes the five sub-folders.
TStartFolders ReadStartFolders(const std::string& productName, const std::string& exeDir);
// The name under which `name` exists in `folder` in any letter case, else `name`.
std::string FoundFileName(const std::string& folder, const std::string& name);
// Which program folder is used, whether it can be written and what sets it: for the
// operator who meets a missing users file on the first start.
std::string ProgramFolderNote(const TStartFolders& folders, const std::string& productName,
                              const std::string& exeDir);

class TStartUp {
public:
    enum class Result { Run, AlreadyRunning, Cancelled, CipherFailed };

    TStartUp();
    ~TStartUp();

    Result Start(const TStartUpOptions& options);

    TForm1* MainWindow() const { return form_.get(); }
    const std::string& SchemeName() const { return schemeName_; }
    const TStartFolders& Folders() const { return folders_; }
    // Logins refused on the way (name or password), and whether the window was shown.
    int Refusals() const { return refusals_; }
    int LoginWindowShown() const { return loginShown_; }

private:
    int message(const std::string& text, const std::string& caption, int buttons, int kind);
    bool login();
    static void markFocusOnceActive(QWidget& window);
    void startScheme();

    TStartUpOptions opt_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<InstanceLock> folderLock_;
    std::unique_ptr<TStart> splash_;
    std::unique_ptr<TForm1> form_;
    std::string schemeName_;
    TStartFolders folders_;
    std::string exeDir_;
    int refusals_ = 0;
    int loginShown_ = 0;
};

} // namespace zelan
