#pragma once
// Tells other processes that the database changed: a D-Bus signal on the session bus, no payload.
// Posting never fails; without a bus nothing happens and nothing is loaded.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zunta::foundation {

class ChangeNotifier {
 public:
  // The notification's name: the D-Bus interface `interfaceName` and its signal `signalName`.
  static constexpr const char* name = "io.zunta.Zunta.changed";
  static constexpr const char* interfaceName = "io.zunta.Zunta";
  static constexpr const char* signalName = "changed";
  static constexpr const char* objectPath = "/io/zunta/Zunta";

  // One registered observation; it ends when the box is destroyed. The handler runs on a thread of
  // the box's own.
  class HandlerBox {
   public:
    virtual ~HandlerBox() = default;
  };

  // `busAddress`: a D-Bus address; without one, the session bus of the environment.
  static void post(const std::optional<std::string>& busAddress = std::nullopt) noexcept;
  // Nothing when no bus can be reached; ZuntaError when the zunta-bus module cannot be loaded.
  static std::unique_ptr<HandlerBox> observe(std::function<void()> handler,
                                             const std::optional<std::string>& busAddress = std::nullopt);

  // The session bus address from DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus; never autolaunches.
  static std::optional<std::string> sessionBusAddress();
};

}  // namespace zunta::foundation
