/*
 * Turns a room code into an invitation and hands it to the platform's sharing, or copies the shown
 * code to the clipboard. ShareUtility looks once for the two messaging apps and publishes itself
 * through a static pointer; the static calls go through it and do nothing, or answer false, while
 * it is null. AndroidShare wires its buttons in Awake but leaves them disabled until Refresh. A
 * tap then builds the text and starts a routine that holds off further requests until it has
 * finished.
 */
#include "game/online/ShareUtility.h"

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/shell/Localization.h"

namespace game {

ShareUtility* ShareUtility::Instance = nullptr;

// With the code 4821370 the WhatsApp text ends in *4821370*; for the other types it ends in the
// bare digits.
std::string RoomShareMessage(const std::string& roomCode, ShareType type) {
    const std::string start = "Hi there, join me in Quorlan \nRoom ID: ";
    return type == ShareType::WhatsApp ? start + "*" + roomCode + "*" : start + roomCode;
}

void ShareUtility::Awake() {
    Instance = this;
    // Once a run, as soon as it exists, so the first screen's buttons know: an app
    // installed later is not noticed.
    engine::Platform& platform = engine::Platform::Instance();
    WhatsappAvailable = platform.IsAppInstalled(kWhatsAppId);
    MessengerAvailable = platform.IsAppInstalled(kMessengerId);
    engine::log::Info("share: WhatsApp {}, Messenger {}", WhatsappAvailable ? "found" : "absent",
                      MessengerAvailable ? "found" : "absent");
}

// A later Awake takes Instance over, so an older utility destroyed afterwards must leave the newer
// pointer alone.
void ShareUtility::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

// A request that comes too early or during another one is dropped, not queued, and the caller is
// not told.
void ShareUtility::ShareText(const std::string& subject, const std::string& message,
                             ShareType shareType) {
    ShareUtility* self = Instance;
    if (self == nullptr || self->isProcessing) return;
    const std::string target = shareType == ShareType::WhatsApp            ? kWhatsAppId
                               : shareType == ShareType::FacebookMessenger ? kMessengerId
                                                                           : "";
    self->StartRoutine(self->ShareTextInAnroid(subject, message, target));
}

// The strings come by value because a routine can outlive the call that started it; references
// could dangle by the time it runs or resumes.
engine::Routine ShareUtility::ShareTextInAnroid(std::string shareSubject, std::string shareMessage,
                                                std::string packageName) {
    // Set before the platform call and cleared only after the wait, so the flag covers the whole
    // request.
    isProcessing = true;
    engine::ShareRequest request;
    request.subject = std::move(shareSubject);
    request.message = std::move(shareMessage);
    request.chooserTitle = kRoomChooserTitle;
    request.targetApp = std::move(packageName);
    engine::Platform::Instance().ShareText(request);
    co_await engine::WaitUntil{[this] { return isFocus; }};
    isProcessing = false;
}

bool ShareUtility::IsWhatsappAvailableAvailable() {
    return Instance != nullptr && Instance->WhatsappAvailable;
}

bool ShareUtility::IsFacebookMessengerAvailable() {
    return Instance != nullptr && Instance->MessengerAvailable;
}

void AndroidShare::Awake() {
    // Makes the tap handler for one share type. The code is asked for inside the handler, so a
    // code that arrives after Awake is still the one sent.
    auto share = [this](ShareType type) {
        return [this, type] {
            const std::string code = roomCode ? roomCode() : std::string();
            ShareUtility::ShareText(kShareSubject, RoomShareMessage(code, type), type);
        };
    };
    if (shareButton != nullptr)
        shareButton->onClick.AddListener(share(ShareType::AllSupportedApps));
    if (facebookButton != nullptr)
        facebookButton->onClick.AddListener(share(ShareType::FacebookMessenger));
    if (whatsappButton != nullptr) whatsappButton->onClick.AddListener(share(ShareType::WhatsApp));
    for (engine::ui::Button* b : {shareButton, facebookButton, whatsappButton})
        if (b != nullptr) b->SetInteractable(false);
    // Until the code is known a marker tells only that its app is missing.
    SetMarker(whatsappButton, !ShareUtility::IsWhatsappAvailableAvailable());
    SetMarker(facebookButton, !ShareUtility::IsFacebookMessengerAvailable());
}

// Has to come after Awake, which would disable the buttons again. The general button needs no
// particular app, so it is enabled without a check.
void AndroidShare::Refresh() {
    if (shareButton != nullptr) shareButton->SetInteractable(true);
    if (whatsappButton != nullptr)
        whatsappButton->SetInteractable(ShareUtility::IsWhatsappAvailableAvailable());
    if (facebookButton != nullptr)
        facebookButton->SetInteractable(ShareUtility::IsFacebookMessengerAvailable());
    // From here on the marker is the opposite of the button's state: with WhatsApp found and
    // Messenger absent, only Messenger's marker shows.
    for (engine::ui::Button* b : {whatsappButton, facebookButton})
        if (b != nullptr) SetMarker(b, !b->interactable());
}

// The marker is found by position, so it must stay the button's first child; a button without
// children is left as it is.
void AndroidShare::SetMarker(engine::ui::Button* button, bool shown) {
    if (button == nullptr || button->gameObject().children().empty()) return;
    button->gameObject().children().front()->SetActive(shown);
}

// Compares the shown text on each frame, so the button follows it without a call from the waiting
// room. The match is exact: a placeholder worded differently from this translation would count as
// a code.
void CopyRoomCode::Update() {
    // The waiting room's text while the code is not known, in the language shown.
    if (Copy_Btn != nullptr && textField != nullptr)
        Copy_Btn->SetInteractable(textField->text != Tr("waiting.fetching"));
}

// Copies the text as shown without testing for the placeholder; it is the button disabled by
// Update that keeps the placeholder from being copied.
void CopyRoomCode::CopyButton() {
    if (textField == nullptr) return;
    CopyFunctionality::CopyToClipboard(textField->text);
    if (CopiedMessage != nullptr) CopiedMessage->SetActive(true);
    Invoke("DisableCopyMessage", kNoticeSeconds, [this] { DisableCopyMessage(); });
}

void CopyRoomCode::DisableCopyMessage() {
    if (CopiedMessage != nullptr) CopiedMessage->SetActive(false);
}

void CopyFunctionality::CopyToClipboard(const std::string& s) {
    engine::Platform::Instance().SetClipboardText(s);
}

}  // namespace game
