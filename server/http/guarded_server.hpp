#pragma once

#include "client_address.hpp"
#include "client_slots.hpp"

#include <httplib.h>

#include <chrono>

namespace lumabar::server {

// The HTTP server with two limits the library lacks, both against clients that send slowly on
// purpose to keep request threads waiting: a deadline for each request's head and body as a
// whole (the library's read time-out applies to each read, so a byte every few seconds would
// keep a thread forever), and a cap on the connections one client holds open. A trusted proxy's
// connections carry many clients; the routes count those by request instead.
class GuardedServer : public httplib::Server {
  public:
    GuardedServer(std::chrono::milliseconds request_deadline, ClientSlots& slots,
                  const ClientAddresses& addresses)
        : request_deadline_(request_deadline), slots_(slots), addresses_(addresses) {}

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool serve(socket_t sock);

    std::chrono::milliseconds request_deadline_;
    ClientSlots& slots_;
    const ClientAddresses& addresses_;
};

} // namespace lumabar::server
