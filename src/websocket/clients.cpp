/*
 * Keeps a map from client id to sink under a shared mutex: changes lock it exclusively, broadcast
 * and count share it. Sinks displaced by add, close_from or clear are moved to a local and closed
 * after unlocking, so a close() that leads back into remove() cannot deadlock.
 */
#include "websocket/clients.h"

#include <mutex>
#include <vector>

namespace penlark {

void WsClients::add(const std::string& client_id, std::shared_ptr<WsClientSink> sink) {
  std::shared_ptr<WsClientSink> old;
  {
    std::unique_lock lock(mutex_);
    auto& slot = clients_[client_id];
    old = std::move(slot);
    slot = std::move(sink);
  }
  if (old) old->close();
}

void WsClients::remove(const std::string& client_id, const WsClientSink* sink) {
  std::unique_lock lock(mutex_);
  auto it = clients_.find(client_id);
  // A replaced connection may end late; comparing sinks keeps it from erasing its successor under
  // the same id.
  if (it != clients_.end() && it->second.get() == sink) clients_.erase(it);
}

void WsClients::close_from(const std::string& address) {
  // A client's id is its address and port.
  const std::string prefix = address + ":";
  std::vector<std::shared_ptr<WsClientSink>> gone;
  {
    std::unique_lock lock(mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (it->first.starts_with(prefix) &&
          it->first.find(':', prefix.size()) == std::string::npos) {
        gone.push_back(std::move(it->second));
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& sink : gone) sink->close();
}

void WsClients::clear() {
  std::unordered_map<std::string, std::shared_ptr<WsClientSink>> gone;
  {
    std::unique_lock lock(mutex_);
    gone.swap(clients_);
  }
  for (auto& [id, sink] : gone) sink->close();
}

void WsClients::broadcast(const WsMessage& message) const {
  // offer() runs under this lock, so a sink must not call remove() from inside it.
  std::shared_lock lock(mutex_);
  for (const auto& [id, sink] : clients_) sink->offer(message);
}

std::size_t WsClients::count() const {
  std::shared_lock lock(mutex_);
  return clients_.size();
}

}  // namespace penlark
