/*
 * Builds the installer's modal message box from the skin package's MessageBox.xml layout. The kind
 * picks a row of kKinds, and InitWindow takes that row's texts from the language file's
 * message_page. Run blocks in the host's modal loop and returns 1 for yes, or 2 for no, close or a
 * failed load. Yes on a cancel box ends the process; yes or close on a time-out or MD5 box posts
 * WM_CLEAR_DOWNLOAD to the owner. ShowPlainNotice reuses the layout for an ownerless one-button
 * notice.
 */
#include "Common/message_box.h"

#include "Common/install_ui_mainwnd.h"
#include "Common/languages.h"
#include "EventReporter.h"
#include "platform/Process.h"

namespace kv {

const char* const kMessageBoxClass = "MESSAGEBOX_UI_Frame";

namespace {

struct KindTexts {
    int kind;
    bool question;  // icon: question or exclamation
    const char* describe;
    const char* ask;  // empty: the question text is emptied
    const char* yes;
    bool showNo;
};

// The string fields are keys in message_page. A kind with no row gets no icon change and empty
// texts.
const KindTexts kKinds[] = {
    {kMessageCancel, true, "CancelDesText", "CancelQueText", "YesText", true},
    {kMessageAppExist, true, "AppExistDesText", "AppExistQueText", "OkButtonText", false},
    {kMessagePathError, false, "PathErrorDesText", "", "OkButtonText", false},
    {kMessageInstallRunTimeOut, false, "InstallRunTimeOutDesText", "InstallRunTimeOutQueText", "ConfirmText", false},
    {kMessageMD5Fail, false, "MD5FailDesText", "MD5FailQueText", "ConfirmText", false},
    {kMessageUrlFail, false, "UrlFailDexText", "UrlFailQueText", "ConfirmText", false},
    {kMessageInternetFail, false, "InternetFailDesText", "InternetFailQueText", "ConfirmText", false},
    {kMessageInternetTimeout, false, "InternetTimeoutDesText", "InternetTimeoutQueText", "ConfirmText", false},
    {kMessageNoEnoughSpace, false, "NoEnoughSpaceDesText", "", "OkButtonText", false},
};

const KindTexts* TextsOf(int kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// Only these two kinds make the owner clear the downloaded data on dismissal.
bool ClearsDownload(MessageKind kind) { return kind == kMessageInstallRunTimeOut || kind == kMessageMD5Fail; }

}  // namespace

MessageBoxWnd::MessageBoxWnd(const SkinPackage& package, MessageKind kind, int languageIndex)
    : package_(package), kind_(kind), languageIndex_(languageIndex), window_(package) {}

int MessageBoxWnd::Run(toolkit::WindowHost& host, toolkit::Window& owner) {
    owner_ = &owner;
    window_.BindToCurrentThread();
    window_.SetClassName(kMessageBoxClass);
    window_.SetTitle("MSGUIDemo");
    window_.Resize(452, 190);
    std::string error;
    // Kind 5 would take MessageBox_down.xml; no caller uses it.
    if (!window_.Load(kind_ == 5 ? "MessageBox_down.xml" : "MessageBox.xml", error)) return 2;
    window_.onNotify = [this](const toolkit::Notification& n) {
        if (n.type == "click") OnClick(n.sender);
    };
    // The system close (Alt+F4) closes the box without the buttons' actions.
    window_.onCloseRequest = [this] { window_.Close(2); };
    InitWindow();
    owner.Restore();
    int w = 0, h = 0;
    if (host.WorkArea(w, h)) window_.CenterOn(w, h);
    window_.SetTextLanguage(TextLanguageTag(languageIndex_));
    return host.RunModal(window_, &owner);
}

void MessageBoxWnd::InitWindow() {
    if (kind_ == 5) return;
    std::vector<std::pair<std::string, std::string>> labels;
    // NoPage differs from NoFile: all four texts below are then set empty instead of keeping the
    // layout's texts.
    const LanguagePageResult page = LanguagePage(package_, languageIndex_, "message_page", labels);
    if (page == LanguagePageResult::NoFile) return;  // the layout's own texts stay
    std::string describe, question, yes, no;
    toolkit::Control* noButton = window_.Find("btn_no");
    if (page == LanguagePageResult::Found) {
        if (const KindTexts* k = TextsOf(kind_)) {
            window_.SetBkImage(window_.Find("iconimage"),
                               k->question ? "skin/message_help.png" : "skin/message_exclamation.png");
            describe = FindLabel(labels, k->describe);
            if (*k->ask != '\0') question = FindLabel(labels, k->ask);
            yes = FindLabel(labels, k->yes);
            // Only a kind with showNo keeps the no button and gives it the NoText label.
            if (k->showNo) no = FindLabel(labels, "NoText");
            else window_.SetVisible(noButton, false);
        }
    }
    window_.SetText(window_.Find("btn_yes"), yes);
    window_.SetText(noButton, no);
    window_.SetText(window_.Find("msg_describe"), describe);
    window_.SetText(window_.Find("msg_question"), question);
}

void MessageBoxWnd::OnClick(toolkit::Control* sender) {
    if (sender == nullptr) return;
    const std::string& name = sender->name;
    if (name == "btn_yes") {
        if (kind_ == kMessageCancel) {
            SendUsageEvent("CrashRate", "Close", "", true);
            // A confirmed cancel reports the close and ends the process with code 0.
            platform::EndProcessNow(0);
        }
        if (ClearsDownload(kind_) && owner_ != nullptr) owner_->PostMessage(WM_CLEAR_DOWNLOAD);
        window_.Close(1);
    } else if (name == "btn_no") {
        window_.Close(2);
    } else if (name == "closebtn") {
        // Clears just as yes does, but closes with 2.
        if (ClearsDownload(kind_) && owner_ != nullptr) owner_->PostMessage(WM_CLEAR_DOWNLOAD);
        window_.Close(2);
    } else if (name == "minbtn") {
        window_.Minimize();
    }
}

}  // namespace kv

namespace kv {

int ShowPlainNotice(toolkit::WindowHost& host, const SkinPackage& package, const std::string& text,
                    int languageIndex) {
    // The lambdas below capture this stack object by reference; it lives until RunModal returns.
    toolkit::Window box(package);
    box.BindToCurrentThread();
    box.SetClassName(kMessageBoxClass);
    std::string error;
    if (!box.Load("MessageBox.xml", error)) return 2;
    box.SetTextLanguage(TextLanguageTag(languageIndex));
    box.SetVisible(box.Find("btn_no"), false);
    box.SetText(box.Find("msg_describe"), text);
    // The button text is a fixed "OK", not taken from the language file; only the shaping tag
    // follows languageIndex.
    box.SetText(box.Find("btn_yes"), "OK");
    box.onNotify = [&box](const toolkit::Notification& n) {
        if (n.type != "click" || n.sender == nullptr) return;
        if (n.sender->name == "btn_yes") box.Close(1);
        else if (n.sender->name == "closebtn") box.Close(2);
    };
    box.onCloseRequest = [&box] { box.Close(2); };
    int w = 0, h = 0;
    if (host.WorkArea(w, h)) box.CenterOn(w, h);
    return host.RunModal(box, nullptr);
}

}  // namespace kv
