#pragma once
// Tells other processes that the database changed: a D-Bus signal on the session bus, no payload.
// Posting never fails; without a bus nothing happens and nothing is loaded.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/environment.h"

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

  // `busAddress`: a D-Bus address (sessionBusAddress); without one, nothing happens.
  static void post(const std::optional<std::string>& busAddress) noexcept;
  // Nothing without an address or when no bus answers there; ZuntaError when the zunta-bus module
  // cannot be loaded.
  static std::unique_ptr<HandlerBox> observe(std::function<void()> handler,
                                             const std::optional<std::string>& busAddress);

  // The session bus address of `environment`, from DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus;
  // never one that autolaunches a bus.
  static std::optional<std::string> sessionBusAddress(const Environment& environment);
};

}  // namespace zunta::foundation
