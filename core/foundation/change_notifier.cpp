/*
 * Sends a payload-free D-Bus signal and lets callers listen for it. post tries the platform's own
 * client first and turns to the bus module only when told that it is needed, whereas observe
 * always uses the module. Without an address both return at once. post swallows exceptions;
 * observe lets them through.
 */
#include "foundation/change_notifier.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "foundation/loadable_module.h"
#include "foundation/platform.h"

namespace zunta::foundation {

namespace {

const zunta_bus_table& bus() {
  return LoadableModule::table<zunta_bus_table>("bus");
}

class SignalBox : public ChangeNotifier::HandlerBox {
 public:
  explicit SignalBox(std::function<void()> handler) : handler_(std::move(handler)) {}
  // Runs before handler_ is destroyed, so the observation is stopped while the handler still
  // exists.
  ~SignalBox() override {
    if (observation_) bus().stop(observation_);
  }
  // Hands out this as a raw pointer, so the box must not move; observe keeps it on the heap.
  bool start(const std::string& address) {
    observation_ = bus().observe(address.c_str(), ChangeNotifier::objectPath, ChangeNotifier::interfaceName,
                                 ChangeNotifier::signalName, &SignalBox::deliver, this);
    return observation_ != nullptr;
  }

 private:
  static void deliver(void* self) {
    auto* box = static_cast<SignalBox*>(self);
    if (box->handler_) box->handler_();
  }

  std::function<void()> handler_;
  void* observation_ = nullptr;
};

// A value inside a D-Bus address: bytes outside the optionally-escaped set become %XX.
std::string escapedAddressValue(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       std::string_view("-_/\\.*").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the terminating zero: a space becomes %20.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> ChangeNotifier::sessionBusAddress(const Environment& environment) {
  if (auto address = nonEmpty(environment, "DBUS_SESSION_BUS_ADDRESS")) {
    // Connecting to an autolaunch address would start a bus daemon of our own.
    std::string_view text = *address;
    // An address may list several entries separated by semicolons, hence the second test. One
    // autolaunch entry rejects the whole list, without trying XDG_RUNTIME_DIR.
    if (text.rfind("autolaunch:", 0) == 0 || text.find(";autolaunch:") != std::string_view::npos)
      return std::nullopt;
    return address;
  }
  auto runtime = nonEmpty(environment, "XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  std::filesystem::path socket = std::filesystem::path(*runtime) / "bus";
  std::error_code error;
  if (std::filesystem::status(socket, error).type() != std::filesystem::file_type::socket)
    return std::nullopt;
  // Slashes stay as they are: /run/user/1000 gives unix:path=/run/user/1000/bus.
  return "unix:path=" + escapedAddressValue(socket.native());
}

void ChangeNotifier::post(const std::optional<std::string>& busAddress) noexcept {
  try {
    // Without a bus nothing is loaded: most processes post after every write.
    if (!busAddress) return;
    // GIO only where our own client cannot speak to the bus.
    if (platform::emitBusSignal(*busAddress, objectPath, interfaceName, signalName) !=
        platform::BusSignal::needsLibrary)
      return;
    bus().emit(busAddress->c_str(), objectPath, interfaceName, signalName);
  } catch (...) {
  }
}

std::unique_ptr<ChangeNotifier::HandlerBox> ChangeNotifier::observe(
    std::function<void()> handler, const std::optional<std::string>& busAddress) {
  if (!busAddress) return nullptr;
  auto box = std::make_unique<SignalBox>(std::move(handler));
  // The box is destroyed here with observation_ still null, so nothing is stopped.
  if (!box->start(*busAddress)) return nullptr;
  return box;
}

}  // namespace zunta::foundation
