#include "StartUp.h"

#include "Cp1251.h"
#include "IniFile.h"
#include "InstanceLock.h"
#include "LoginDialog.h"
#include "Paths.h"
#include "Registry.h"
#include "Splash.h"
#include "UserFolders.h"
#include "WindowsPath.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "run/NotifyParam.h"
#include "settings/Settings.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/UserGroup.h"
#include "subscribers/ZelanUtils.h"
#include "texts/Branding.h"
#include "texts/LanguageTexts.h"
#include "texts/LineState.h"
#include "users/CurrentUser.h"
#include "users/UsersFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <system_error>

namespace zelan {

std::string SchemeNameFromArgs(const std::vector<std::string>& args) {
    std::string name;
    for (const auto& a : args)
        name = a.empty() ? std::string() : CutChars(a.substr(1), 255);
    return name;
}

std::string StripTrailingDelimiter(std::string value) {
    while (!value.empty() && (value.back() == '/' || value.back() == '\\'))
        value.pop_back();
    return value;
}

TStartFolders ReadStartFolders(const std::string& productName, const std::string& exeDir) {
    TStartFolders out;
    Registry reg;
    out.RegistryPath = reg.path();
    const std::string key = "SOFTWARE\\" + productName;
    if (!reg.keyExists(key) && !reg.createKey(key)) {
        if (reg.isExport())
            out.Refused.push_back("Файл реестра " + reg.path() +
                                  " — экспорт редактора реестра, и в нём нет раздела "
                                  "[HKEY_LOCAL_MACHINE\\" +
                                  key + "]: папки программы не заданы");
        return out;
    }
    out.KeyOpened = true;
    auto read = [&](const char* name) {
        return StripTrailingDelimiter(reg.readString(key, name).value_or(std::string()));
    };
    auto refuse = [&](const char* name, const std::string& value, const std::string& used) {
        out.Refused.push_back(winpath::refusedValueText(name, value, key, reg.path(), used));
    };
    out.ProgramDirectory = read("ProgrammDirectory");
    // The Windows installation's own folder: nothing is made from it here.
    const bool windowsFolder = winpath::namesNoFolderHere(out.ProgramDirectory);
    const std::string refusedFolder = windowsFolder ? out.ProgramDirectory : std::string();
    if (out.ProgramDirectory.empty() || windowsFolder) {
        // An installed program's folder is not the user's to write: the user's own
        // folder takes its place, private as the user's data folders are.
        const auto def = userfolders::defaultProgramFolder(StripTrailingDelimiter(exeDir));
        out.ProgramDirectory = def.folder;
        out.PerUserDefault = def.perUser;
        if (def.perUser)
            userfolders::makeFolder(def.folder, 0700);
    }
    if (windowsFolder)
        refuse("ProgrammDirectory", refusedFolder, out.ProgramDirectory);
    const std::string& pd = out.ProgramDirectory;
    TProgramFolders& f = out.Folders;
    // A folder of the program folder is found in any letter case (a folder copied from
    // Windows); a stored Windows path is taken as the folder it names here.
    auto folder = [&](const char* name, const char* relative) {
        const std::string byDefault = paths::resolvePathNoCase(pd, relative);
        const std::string value = read(name);
        if (value.empty())
            return byDefault;
        if (auto here = winpath::mapFolder(value, pd, relative))
            return StripTrailingDelimiter(*here);
        refuse(name, value, byDefault);
        return byDefault;
    };
    f.ReportsDirectory = folder("ReportsDirectory", "Reports");
    f.GroupDirectory = folder("GroupDirectory", "Groups");
    f.WavMessageDirectory = folder("WavMessageDirectory", "Messages/Wav");
    f.TxtMessageDirectory = folder("TxtMessageDirectory", "Messages/Txt");
    f.NotifySchemeDirectory = folder("NotifySchemeDirectory", "NotifyScheme");
    std::error_code ec;
    for (const std::string* dir : {&f.ReportsDirectory, &f.GroupDirectory, &f.WavMessageDirectory,
                                   &f.TxtMessageDirectory, &f.NotifySchemeDirectory}) {
        std::filesystem::create_directories(*dir, ec); // failures are ignored
        paths::removeStaleTemporariesIn(*dir);         // a crashed save's leftovers
    }
    paths::removeStaleTemporariesIn(pd);
    out.IniFileName = paths::resolveNoCase(pd, productName + ".ini");
    return out;
}

std::string FoundFileName(const std::string& folder, const std::string& name) {
    const auto found = paths::findNoCase(folder.empty() ? "." : folder, name);
    return found ? std::filesystem::path(*found).filename().string() : name;
}

std::string ProgramFolderNote(const TStartFolders& folders, const std::string& productName,
                              const std::string& exeDir) {
    const std::string& pd = folders.ProgramDirectory;
    std::string note = folders.PerUserDefault ? "Папка программы не задана, а в папку " +
                                                    StripTrailingDelimiter(exeDir) +
                                                    " нельзя записывать: используется папка " + pd
                                              : "Папка программы: " + pd;
    if (!userfolders::writable(pd))
        note += "\nПапка " + pd + " недоступна для записи";
    return note + "\nПапку программы задаёт " +
           userfolders::programFolderSetting(productName, folders.RegistryPath);
}

void ApplyLoadedTexts(const LanguageTexts& t) {
    // The texts that engine tables keep outside the language family.
    applyLineStateLanguage(t);
    ConfirmMethodManager().SetTexts(t.zelan.textByDefault, t.advancedParam.textDroppedPhone,
                                    t.zelan.textOr);
}

TStartUp::TStartUp() = default;

TStartUp::~TStartUp() {
    form_.reset();
    splash_.reset();
}

int TStartUp::message(const std::string& text, const std::string& caption, int buttons, int kind) {
    // The splash stays on top: a message behind it could never be answered.
    if (splash_)
        splash_->hide();
    if (opt_.MessageDialog)
        return opt_.MessageDialog(text, caption, buttons, kind);
    return ShowDialog(text, caption, static_cast<TRPDialogButtons>(buttons), kind);
}

TStartUp::Result TStartUp::Start(const TStartUpOptions& options) {
    opt_ = options;
    const std::string exeDir = opt_.ExeDir.empty() ? paths::executableDir() : opt_.ExeDir;
    exeDir_ = exeDir;

    // 1. Branding and language.
    LoadSkin(exeDir);
    const std::string product = fileProductName();
    LoadLanguage(exeDir, product);
    ApplyLoadedTexts();
    const auto& t = texts().zelan;

    // The users file cipher of util: without its key the program does not start.
    if (const std::string problem = UsersFile::CipherProblem(); !problem.empty()) {
        message(problem + "!", t.textError, RPD_OK, RPD_ERROR);
        return Result::CipherFailed;
    }

    // 2. One running copy.
    lock_ = std::make_unique<InstanceLock>(kInstanceName);
    if (!lock_->acquired()) {
        message(t.textProgramAlreadyRunning + "!", t.textWarning, RPD_OK, RPD_WARNING);
        return Result::AlreadyRunning;
    }

    // 3. Splash.
    if (opt_.ShowSplash) {
        splash_ = std::make_unique<TStart>();
        splash_->show();
        // The start-up work blocks the event loop: paint once the window manager
        // has mapped the window, or it stays an empty frame.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 300 &&
               !(splash_->windowHandle() && splash_->windowHandle()->isExposed()))
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        splash_->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    // 4. Scheme name.
    schemeName_ = SchemeNameFromArgs(opt_.Args);

    // 5. Folders, main INI, log names.
    folders_ = ReadStartFolders(product, exeDir);
    setProgramDirectory(folders_.ProgramDirectory);
    ProgramFolders() = folders_.Folders;
    MainSettings().SetFileName(folders_.IniFileName);
    if (folders_.KeyOpened && branding().SkinLoaded) {
        // A log left by the Windows installation in another letter case goes on.
        setDllLogFileName(FoundFileName(folders_.ProgramDirectory, product + "Dll.log"));
        setSysLogFileName(FoundFileName(folders_.ProgramDirectory, product + "Sys.log"));
    }
    for (const std::string& refused : folders_.Refused)
        message(refused, t.textWarning, RPD_OK, RPD_WARNING);

    // One run per program folder: another login or a service on the same folder
    // would call the same subscribers again.
    folderLock_ = std::make_unique<InstanceLock>(InstanceLock::InFolder{folders_.ProgramDirectory});
    // A folder that is not there holds no other run either: start-up goes on, and the
    // missing users file's message names the folder and its setting.
    std::error_code missing;
    if (!folderLock_->acquired() &&
        std::filesystem::is_directory(
            folders_.ProgramDirectory.empty() ? "." : folders_.ProgramDirectory, missing)) {
        message(t.textProgramAlreadyRunning + "!", t.textWarning, RPD_OK, RPD_WARNING);
        return Result::AlreadyRunning;
    }

    // A users file written with another pass phrase: no login could succeed.
    if (const std::string problem = UsersFile(usersFilePath()).passPhraseProblem();
        !problem.empty()) {
        message(problem + "!", t.textError, RPD_OK, RPD_ERROR);
        return Result::CipherFailed;
    }

    // 6 and 7.
    UserGroup().SetDirectory(folders_.Folders.GroupDirectory);
    WriteLog(t.textProgramStart, kLogLevelInfo);
    // Records of the users file that no login uses are told where an administrator looks.
    if (auto listing = UsersFile(usersFilePath()).list())
        for (const std::string& line : UsersFile::unusedRecordsLog(*listing))
            WriteLog(line, kLogLevelError);

    // 8. The main window (driver, lines, subscriber list) and its windows.
    TMainWindowOptions wo = opt_.Window;
    if (!wo.MessageDialog)
        wo.MessageDialog = [this](const std::string& text, const std::string& caption, int buttons,
                                  int kind) { return message(text, caption, buttons, kind); };
    form_ = std::make_unique<TForm1>(wo);
    if (opt_.MessageDialog)
        form_->MessageDialog = opt_.MessageDialog;
    if (splash_)
        splash_->hide();

    // 9. Login.
    if (!login())
        return Result::Cancelled;

    // 10. Rights.
    form_->ApplyUserRights();
    form_->show();
    markFocusOnceActive(*form_);

    // 11. A scheme named on the command line.
    if (!schemeName_.empty())
        startScheme();

    // 12.
    splash_.reset();
    return Result::Run;
}

void TStartUp::markFocusOnceActive(QWidget& window) {
    // The operator goes on from the keyboard (the login was typed): the focus, on the
    // group filter, shows its mark from the start, not only after the first Tab. Qt
    // draws it once a key moved the focus; the window is made so when it has become
    // active (the window manager activates it after it is shown).
    auto mark = [&window] {
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focus = window.focusWidget())
            focus->update();
    };
    if (window.isActiveWindow()) {
        QTimer::singleShot(0, &window, mark);
        return;
    }
    auto* watch = new QObject(&window);
    QObject::connect(qApp, &QApplication::focusChanged, watch, [&window, watch, mark] {
        if (!window.isActiveWindow())
            return;
        QTimer::singleShot(0, &window, mark);
        watch->deleteLater();
    });
}

bool TStartUp::login() {
    const auto& t = texts().zelan;
    TLoginState& state = Login();
    bool autoRefused = false;
    for (;;) {
        std::string autoLogin = IniFile(MainSettings().FileName())
                                    .readString("DEVELOPER", "AutoLogin", kAutoLoginDefault);
        autoLogin = CutChars(autoLogin, 19); // a 20-byte buffer
        if (autoLogin == kAutoLoginDefault || autoRefused) {
            ++loginShown_;
            bool ok = false;
            if (opt_.ShowLogin) {
                ok = opt_.ShowLogin();
            } else {
                TPassword* dialog = form_->LoginDialog();
                dialog->Edit1->clear();
                dialog->Edit2->clear();
                ok = dialog->exec() == QDialog::Accepted;
            }
            if (!ok)
                return false;
        } else {
            state.TypedName = autoLogin;
            state.TypedPassword.clear();
        }
        const auto result = CheckUser(state.TypedName, state.TypedPassword);
        state.NameOK = result.nameOK;
        state.PasswordOK = result.passwordOK;
        if (state.NameOK && state.PasswordOK)
            return true;
        ++refusals_;
        if (result.file != UsersFile::Check::File::Read) {
            std::string text = t.textPasswordFileReadError + "! \n" + usersFilePath();
            if (result.file == UsersFile::Check::File::Missing)
                text += "\n" + std::string(kNoUsersFileText);
            // The cipher's problem, else where the file is looked for and what sets that
            // folder.
            if (result.file == UsersFile::Check::File::CipherFailed)
                text += "\n" + UsersFile::CipherProblem();
            else
                text += "\n" + ProgramFolderNote(folders_, fileProductName(), exeDir_);
            message(text, t.textError, RPD_OK, RPD_ERROR);
        } else if (!state.NameOK) {
            message(t.textUserNotFound + "!\n" + t.textAccessDenied + "!", t.textWarning, RPD_OK,
                    RPD_WARNING);
        } else {
            message(t.textPasswordIncorrect + "!\n" + t.textAccessDenied + "!", t.textWarning,
                    RPD_OK, RPD_WARNING);
        }
        // A refused automatic login would be refused for ever: ask the operator instead.
        autoRefused = true;
    }
}

void TStartUp::startScheme() {
    // The parameters window loads the scheme, checks its message file and takes
    // its settings as its OK button does; the run then starts as from the window.
    TNotifyParam* params = form_->NotifyParam();
    params->PrepareContinueMode();
    if (params->StartFromScheme(schemeName_))
        form_->StartSchemeRun();
}

} // namespace zelan
