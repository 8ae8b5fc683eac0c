/*
 * Connects to a host by name or address within one deadline. A literal goes straight to the
 * connect step; a name first takes one of a few process-wide slots and is resolved on a detached
 * thread, while the caller waits on a shared channel and watches for cancellation. The caller may
 * leave early, so the thread works on its own copies and gives the slot back itself. What the
 * lookup leaves of the deadline is all that connecting gets.
 */
#include "moor-core/net/connect_host.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/ip/address.hpp>

#include "moor-core/base/mutex.h"
#include "moor-core/base/thread_name.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/cancel/sleep_cancellable.h"

namespace moor {
namespace {

// Raised by the caller before the thread starts and lowered by the thread when it ends, so an
// abandoned lookup still holds its slot.
std::atomic<unsigned> g_lookups_in_flight{0};

// A one-slot channel from the lookup thread to the waiting caller, who may
// have given up and gone; whichever side ends last frees it.
struct LookupChannel {
  Mutex mutex;
  CondVar ready;
  std::optional<Result<AddressList>> result GUARDED_BY(mutex);
  bool sender_closed GUARDED_BY(mutex) = false;
};

void resolve_host_thread(std::shared_ptr<LookupChannel> channel, std::string host, std::uint16_t port,
                         Resolver resolver) {
  set_thread_name("quillmoor-dns");
  std::optional<Result<AddressList>> result;
  try {
    result.emplace(resolver(host, port));
  } catch (...) {
    // An escaping exception ends the lookup without an answer.
  }
  {
    MutexLock lock(channel->mutex);
    if (result) channel->result = std::move(result);
    channel->sender_closed = true;
  }
  // The caller can wake and return before the slot is released below, so the count may stay above
  // zero for a moment after an answer.
  channel->ready.notify_all();
  g_lookups_in_flight.fetch_sub(1, std::memory_order_acq_rel);
}

bool reserve_lookup_slot() {
  unsigned current = g_lookups_in_flight.load(std::memory_order_acquire);
  while (current < kMaxLookupsInFlight) {
    // A failed exchange reloads `current`, so the limit is tested again: with 3 running, two
    // rivals cannot both get the fourth slot.
    if (g_lookups_in_flight.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

std::optional<boost::asio::ip::address> parse_ip_literal(std::string_view host) {
  // A scope id ("fe80::1%eth0") is not a plain literal; it goes to the resolver.
  if (host.find('%') != std::string_view::npos) return std::nullopt;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  return address;
}

Result<AddressList> wait_for_lookup(LookupChannel& channel, MonotonicInstant deadline) {
  MutexLock lock(channel.mutex);
  for (;;) {
    TRY(check_cancelled());
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return lookup_timeout_error();
    // With 10 ms left the wait is 10 ms, not a whole slice, so the deadline is not overrun.
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, kCancelWaitSlice);
    channel.ready.wait_for(channel.mutex, slice, [&]() REQUIRES(channel.mutex) {
      return channel.result.has_value() || channel.sender_closed;
    });
    // Looked at before sender_closed, because the thread sets both under one lock and a good
    // answer would otherwise be reported as an empty channel.
    if (channel.result) {
      Result<AddressList> result = std::move(*channel.result);
      channel.result.reset();
      // A stop that came during the wait wins over the answer.
      TRY(check_cancelled());
      return result;
    }
    if (channel.sender_closed) return Error(ErrorKind::Other, "channel is empty and sending half is closed");
  }
}

}  // namespace

unsigned lookups_in_flight() { return g_lookups_in_flight.load(std::memory_order_acquire); }

Result<ConnectedHost> connect_host(std::string_view host, std::uint16_t port, const Resolver& resolver) {
  return connect_host_until(host, port, resolver, std::chrono::steady_clock::now() + kLookupAndConnectLimit);
}

Result<ConnectedHost> connect_host_until(std::string_view host, std::uint16_t port, const Resolver& resolver,
                                         MonotonicInstant deadline) {
  TRY(check_cancelled());
  AddressList addresses;
  if (auto literal = parse_ip_literal(host)) {
    addresses.emplace_back(*literal, port);
  } else {
    if (!reserve_lookup_slot()) return lookup_timeout_error();
    auto channel = std::make_shared<LookupChannel>();
    try {
      std::thread(resolve_host_thread, channel, std::string(host), port, resolver).detach();
    } catch (const std::system_error& e) {
      // No thread was started to release the slot, so it is given back here; otherwise four such
      // failures would block all later lookups.
      g_lookups_in_flight.fetch_sub(1, std::memory_order_acq_rel);
      return Error::from_errno(e.code().value());
    }
    addresses = TRY(wait_for_lookup(*channel, deadline));
  }
  SocketFd socket = TRY(connect_first_reachable(addresses, deadline));
  return ConnectedHost{std::move(socket), std::move(addresses)};
}

}  // namespace moor
