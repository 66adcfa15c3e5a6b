/*
 * The constructor binds and listens before it starts the serving thread, so a test can connect as
 * soon as the object exists. The thread takes one connection at a time: it reads up to the blank
 * line that ends the headers, logs the text, copies the current answer and closes the connection.
 * The test thread sets that answer with respond() or hang() and reads the log with requests();
 * mutex_ guards what both threads share.
 */
#pragma once
// A one-thread HTTP server on 127.0.0.1 (an ephemeral port) that answers every request with a
// canned response and remembers the requests it saw.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zunta::usage::testing {

class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string address = "127.0.0.1") : address_(std::move(address)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    ::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0)
      throw std::runtime_error("cannot listen");
    socklen_t length = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    // Port 0 above let the kernel pick a free port, and getsockname has written the chosen one
    // into addr.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    // Set before the shutdown wakes the thread from accept4, so its loop ends. The join keeps the
    // members alive until the thread has stopped using them.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  std::string url(const std::string& path = "/prices.json") const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
  }
  // The response for the next requests: status line and headers are built around the body.
  void respond(int status, std::string body, std::string extraHeaders = "") {
    std::lock_guard guard(mutex_);
    response_ = "HTTP/1.1 " + std::to_string(status) +
                " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                extraHeaders + "\r\n" + body;
    silent_ = false;
  }
  // Accept and read, but never answer.
  void hang() {
    std::lock_guard guard(mutex_);
    silent_ = true;
  }
  std::vector<std::string> requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      std::string request;
      char buffer[4096];
      // TCP may deliver the headers in pieces. A request body is not waited for.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      std::string response;
      bool silent;
      {
        // The request is logged before the answer goes out, so a client that has its answer will
        // find its request in requests(). Sending from a copy keeps the lock short.
        std::lock_guard guard(mutex_);
        requests_.push_back(request);
        response = response_;
        silent = silent_;
      }
      if (silent) {
        while (!stopping_ && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
      } else {
        ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  }

  std::string address_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string response_ = "HTTP/1.1 404 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  bool silent_ = false;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace zunta::usage::testing
