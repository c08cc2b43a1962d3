/*
 * Builds the viewer's main window: a button strip over one list that shows either a result log
 * picked in a file dialog or the product's event log, both through a LogListModel. startUp must
 * run before the window is used. It applies the language texts, stops when the users file cipher
 * or pass phrase fails, runs the login dialog and checks the user's report-viewing right. The
 * result texts are copied into each result log when it is opened, so ApplyLogViewerLanguage must
 * run before a log is listed. Hooks let tests answer the login dialog and the file choice.
 */
#include "Form1.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include <filesystem>

#include "Cp1251.h"
#include "LogListModel.h"
#include "LogViewerUser.h"
#include "LoginForm.h"
#include "Messages.h"
#include "Paths.h"
#include "common/FileDialogs.h"
#include "logs/EventLog.h"
#include "texts/LanguageTexts.h"
#include "users/UsersFile.h"

namespace zelan::logviewer {

namespace {

// QString::fromStdString reads its argument as UTF-8, so every text passed here must already be
// UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The table in the window's layout, until the language texts replace it on show.
const ResultTexts kLayoutResultTexts = {
    "Линия не включена", "Линия отключена ", "Набор номера ", "Tecт тона ",     "Пауза ",
    "Redial ",           "Нет линии",        "Пауза ",        "Тест КПВ ",      "Занято",
    "Нет сигнала",       "Оповещение",       "Сообщение",     "Подтверждение ", "Оповещён",
    "Нет подтверждения"};

} // namespace

// Widgets are parented to the window, so Qt deletes them with it. The login dialog is built here
// but is only run by startUp.
TForm1::TForm1(LogViewerSettings settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)), resultTexts_(kLayoutResultTexts) {
    resize(601, 475);
    setWindowTitle(settings_.branded ? q(settings_.brandName) + QStringLiteral(" Log Viewer")
                                     : QStringLiteral("ZELAN  Log Viewer"));

    Breport = new QPushButton(QStringLiteral("Открыть журнал оповещения"), this);
    LMDSpeedButton1 = new QPushButton(QStringLiteral("Открыть журнал событий"), this);
    BitBtn1 = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(Breport, &QPushButton::clicked, this, &TForm1::BreportClick);
    connect(LMDSpeedButton1, &QPushButton::clicked, this, &TForm1::LMDSpeedButton1Click);
    // Close goes straight to QWidget::close, with no prompt.
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);

    model_ = new LogListModel(this);
    ListView1 = new QTreeView(this);
    ListView1->setModel(model_);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    // Whole rows are selected and nothing is editable, so the list only ever shows what the model
    // reads from the log.
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* central = new QWidget(this);
    auto* strip = new QHBoxLayout;
    strip->addWidget(Breport);
    strip->addWidget(LMDSpeedButton1);
    strip->addStretch();
    strip->addWidget(BitBtn1);
    strip->setContentsMargins(0, 0, 10, 0);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(strip);
    layout->addWidget(ListView1, 1);
    setCentralWidget(central);

    // The branded title is set once, here, from texts() at construction. ApplyLogViewerLanguage
    // later sets the dialog's labels and buttons but not its title.
    login_ = new TLoginForm(this);
    if (settings_.branded)
        login_->setWindowTitle(q(settings_.brandName) + QStringLiteral(" Log Viewer ") +
                               q(texts().logViewer.textIdentification));
}

TForm1::~TForm1() = default;

std::string TForm1::resultLogFolder() const {
    return zelan::resultLogFolder(settings_.programDir);
}

std::string TForm1::eventLogPath() const {
    return paths::resolveNoCase(settings_.programDir, settings_.productName + "Sys.log");
}

std::string TForm1::usersFilePath() const {
    return UsersFile::pathIn(settings_.programDir, settings_.productName);
}

void TForm1::ApplyLogViewerLanguage() {
    const LanguageTexts& t = texts();
    login_->nameLabel()->setText(q(t.registr.textName));
    login_->passwordLabel()->setText(q(t.registr.textPassword));
    login_->okButton()->setText(q(t.main.textApply));
    login_->cancelButton()->setText(q(t.advancedParam.textCancel));

    // Replacing resultTexts_ affects only result logs opened afterwards, because openResultLog
    // copies the texts into its LogRows.
    resultTexts_ = logViewerResultTexts(t);
    // The log name is lower-cased with cp1251::toLower and then joined to the open word by a
    // blank.
    Breport->setText(q(t.logViewer.textOpen + " " + cp1251::toLower(t.logViewer.textAlarmLog)));
    LMDSpeedButton1->setText(
        q(t.logViewer.textOpen + " " + cp1251::toLower(t.logViewer.textEventLog)));
    BitBtn1->setText(q(t.zelan.textClose));
}

void TForm1::showEvent(QShowEvent* event) {
    // Texts are applied again on every show, so the captions follow the language texts current at
    // that moment.
    ApplyLogViewerLanguage();
    fitIntoScreen();
    // The window manager places the window after it is shown (and may put it partly
    // off the screen): it is fitted again once placed.
    settling_ = true;
    // For kSettleMs after showing, moveEvent refits the window on each move. After the timer
    // clears settling_, moves are left alone.
    QTimer::singleShot(kSettleMs, this, [this] { settling_ = false; });
    QMainWindow::showEvent(event);
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (settling_)
        fitIntoScreen();
}

// Never larger than the screen's free area, and inside it: a window that sticks out
// is moved in as little as it takes.
void TForm1::fitIntoScreen() {
    const QScreen* screen = this->screen();
    // With no screen yet there is nothing to fit into, and the window is left as it is.
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // Size is capped at the free area, with the height kept 40 pixels below the free height. This
    // step never makes the window larger.
    resize(std::min(width(), free.width()), std::min(height(), free.height() - 40));
    const QRect frame = frameGeometry();
    if (free.contains(frame))
        return;
    // Example: free area at 0,0 of 1920x1040 and a frame at x 1700 that is 601 wide. clamp(1700,
    // 0, 1319) gives 1319, so the window moves left by 381 and meets the right edge. The max keeps
    // a frame wider than the area at the left edge instead of giving clamp an upper bound below
    // its lower one.
    const int x = std::clamp(frame.x(), free.left(),
                             std::max(free.left(), free.left() + free.width() - frame.width()));
    const int y = std::clamp(frame.y(), free.top(),
                             std::max(free.top(), free.top() + free.height() - frame.height()));
    move(x, y);
}

bool TForm1::startUp() {
    ApplyLogViewerLanguage();
    // The users file cipher of util: without its key the program does not start.
    if (const std::string problem = UsersFile::CipherProblem(); !problem.empty()) {
        showMessage(q(problem + "!"), q(texts().zelan.textError + "!"), kButtonOk, kKindError);
        cipherRefused_ = true;
        return false;
    }
    // A users file written with another pass phrase: no login could succeed.
    if (const std::string problem = UsersFile(usersFilePath()).passPhraseProblem();
        !problem.empty()) {
        showMessage(q(problem + "!"), q(texts().zelan.textError + "!"), kButtonOk, kKindError);
        cipherRefused_ = true;
        return false;
    }
    // The folder warning is only shown; it does not stop the start.
    if (!settings_.folderWarning.empty())
        showMessage(q(settings_.folderWarning), q(texts().zelan.textWarning), kButtonOk,
                    kKindWarning);
    // Only the dialog's OK button gives 1. Cancel gives 2, and closing the dialog gives QDialog's
    // rejected code, so both end the start.
    const int result = execHook_ ? execHook_(*login_) : login_->exec();
    if (result != 1)
        return false;
    const std::string name = login_->nameEdit()->text().toStdString();
    const std::string password = login_->passwordEdit()->text().toStdString();
    // The password field is cleared once read, so the dialog holds no password after the check.
    login_->passwordEdit()->clear();

    const LanguageTexts& t = texts();
    const QString caption = q(t.zelan.textError + "!");
    LoggedUser user;
    const UsersFile::Check check = CheckLogViewerUser(usersFilePath(), name, password, user);
    // An unreadable users file is reported here, but the start still goes on to the refusal below,
    // which follows from the check's flags.
    if (check.file != UsersFile::Check::File::Read)
        showMessage(q(t.zelan.textPasswordFileReadError + "! \n" + usersFilePath() +
                      (check.file == UsersFile::Check::File::CipherFailed
                           ? "\n" + UsersFile::CipherProblem()
                           : std::string())),
                    caption, kButtonOk, kKindError);
    std::string refusal;
    // The first failing check picks the message, in this order: unknown name, wrong password, no
    // report-viewing right.
    if (!check.nameOK)
        refusal = t.zelan.textUserNotFound;
    else if (!check.passwordOK)
        refusal = t.zelan.textPasswordIncorrect;
    else if (!user.reportViewing())
        refusal = t.logViewer.textNoRightsForLogViewer;
    if (!refusal.empty()) {
        showMessage(q(refusal + "!\n" + t.zelan.textAccessDenied + "!"), caption, kButtonOk,
                    kKindError);
        return false;
    }
    return true;
}

void TForm1::setColumns(const std::array<QString, 5>& captions, const std::array<int, 5>& widths) {
    model_->setCaptions(captions);
    for (int i = 0; i < 5; ++i) {
        // A width of 0 hides the column and a positive width sets it. A negative width leaves the
        // column visible at the width it already had.
        ListView1->setColumnHidden(i, widths[std::size_t(i)] == 0);
        if (widths[std::size_t(i)] > 0)
            ListView1->setColumnWidth(i, widths[std::size_t(i)]);
    }
}

void TForm1::BreportClick() {
    // The error_code overload keeps is_directory from throwing, and any error counts as no folder,
    // so it gives the warning.
    std::error_code ec;
    if (!std::filesystem::is_directory(resultLogFolder(), ec)) {
        const LanguageTexts& t = texts();
        showMessage(q(t.logViewer.textLogsNotFound + "!"), q(t.zelan.textWarning + "!"), kButtonOk,
                    kKindWarning);
        return;
    }
    OpenNotifyJournal();
}

void TForm1::OpenNotifyJournal() {
    const QString folder = q(resultLogFolder());
    const QString path = chooseFile_
                             ? chooseFile_(folder)
                             : OpenFileDialog(this, QString(), folder, QStringLiteral("*.log"));
    // An empty path means the choice was cancelled, and the list stays as it was.
    if (path.isEmpty())
        return;
    showResultLog(path.toStdString());
}

bool TForm1::showResultLog(const std::string& path) {
    const LanguageTexts& t = texts();
    // Captions and widths change before the file is opened. A log that cannot be read therefore
    // leaves the old rows under the result-log captions.
    setColumns({q(t.main.textAbonent), q(t.zelan.textLine), q(t.advancedParam.textPhone),
                q(t.zelan.textEvent), q(t.main.textTime)},
               {200, 50, 100, 150, 80});
    auto log = LogRows::openResultLog(path, resultTexts_);
    if (!log)
        return false;
    model_->setLog(std::move(log));
    return true;
}

void TForm1::LMDSpeedButton1Click() {
    showEventLog();
}

void TForm1::showEventLog() {
    // Cleared first, so an event log that cannot be opened leaves an empty list rather than the
    // previous rows.
    model_->clear();
    const LanguageTexts& t = texts();
    setColumns(
        {q(t.logViewer.textDate), q(t.main.textUser), q(t.zelan.textEvent), QString(), QString()},
        {150, 100, 300, 0, 0});
    model_->setLog(LogRows::openEventLog(eventLogPath()));
}

} // namespace zelan::logviewer
