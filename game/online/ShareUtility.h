#pragma once

// Sharing a private room's code: the share utility that knows which messaging apps the
// device has and sends one share request at a time, the room panel's three share buttons
// (any app, Messenger, WhatsApp), the copy button, and the texts they send.

#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace engine::ui {
class Button;
class Text;
}  // namespace engine::ui

namespace game {

enum class ShareType { FacebookMessenger = 0, WhatsApp = 1, AllSupportedApps = 2 };

inline constexpr const char* kWhatsAppId = "com.whatsapp";
inline constexpr const char* kMessengerId = "com.facebook.orca";
inline constexpr const char* kShareSubject = "Quorlan";
inline constexpr const char* kRoomChooserTitle = "Share Room ID";
inline constexpr const char* kAppChooserTitle = "Share Via";

// The invitation to a room; WhatsApp sets the code between asterisks, in bold.
std::string RoomShareMessage(const std::string& roomCode, ShareType type);

class ShareUtility : public engine::Component {
 public:
    static ShareUtility* Instance;

    bool isFocus = true;
    bool isProcessing = false;
    bool WhatsappAvailable = false;
    bool MessengerAvailable = false;

    // Nothing while a request is in progress (or before the utility exists).
    static void ShareText(const std::string& subject, const std::string& message,
                          ShareType shareType);
    static bool IsWhatsappAvailableAvailable();
    static bool IsFacebookMessengerAvailable();

    engine::Routine ShareTextInAnroid(std::string shareSubject, std::string shareMessage,
                                      std::string packageName);

 protected:
    void Awake() override;
    void OnDestroy() override;
};

// The private room panel's share buttons; each of the two app buttons has, as its first
// child, a marker shown while that app cannot be used.
class AndroidShare : public engine::Component {
 public:
    engine::ui::Button* whatsappButton = nullptr;
    engine::ui::Button* facebookButton = nullptr;
    engine::ui::Button* shareButton = nullptr;
    // The room code at the moment of a tap.
    std::function<std::string()> roomCode;

    // Enables the buttons for a known room code.
    void Refresh();

 protected:
    // Before any screen's start, so that the waiting room's Refresh comes after.
    void Awake() override;

 private:
    static void SetMarker(engine::ui::Button* button, bool shown);
};

class CopyRoomCode : public engine::Component {
 public:
    static constexpr float kNoticeSeconds = 2;

    engine::ui::Text* textField = nullptr;
    engine::ui::Button* Copy_Btn = nullptr;
    engine::GameObject* CopiedMessage = nullptr;

    void CopyButton();
    void DisableCopyMessage();

 protected:
    void Update() override;
};

struct CopyFunctionality {
    static void CopyToClipboard(const std::string& s);
};

}  // namespace game
