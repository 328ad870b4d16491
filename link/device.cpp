/*
 * Opens a stream socket to a recorder and returns its descriptor, or -1 after a trace line.
 * Without an endpoint override the link is Bluetooth RFCOMM, and its channel is first looked up by
 * an SDP search for the Serial Port service. An override picks a Unix socket or a loopback TCP
 * port instead. The SDP exchange and the connect share one 10-second deadline set on entry to
 * btInit. Every wait goes through waitReady, so a quit flag or a queued command ends the open
 * early with ECANCELED.
 */
#include "link/device.h"

#include "link/genio.h"
#include "link/trace.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sirmon::kelvo {

namespace {

constexpr int OpenLimitMs = 10000;

// One storage for every address family, passed to connect as a plain sockaddr.
union SocketAddress {
    sockaddr any;
    sockaddr_un local;
    sockaddr_in inet;
    sockaddr_rc rfcomm;
};

// The defaults describe the Bluetooth case; parseEndpoint rewrites family, protocol, address and
// length for an override, and the zero-initialised address leaves unused bytes at 0.
struct Target {
    int family = AF_BLUETOOTH;
    int protocol = BTPROTO_RFCOMM;
    SocketAddress address{};
    socklen_t length = 0;
};

// Parses the endpoint override. Only loopback TCP is taken: recordings must
// never leave the machine because of an environment variable.
bool parseEndpoint(const std::string &endpoint, const unsigned char addr[6], Target &target)
{
    // The form is unix:<path>, where each "%A" becomes the recorder's address text:
    // "unix:/tmp/rec-%A" with address bytes 01..06 gives "/tmp/rec-06:05:04:03:02:01". A '%' at
    // the end or before another character is kept as it is.
    if (endpoint.rfind("unix:", 0) == 0) {
        std::string path;
        const std::string text = addressText(addr);
        for (size_t i = 5; i < endpoint.size(); ++i) {
            if (endpoint[i] == '%' && i + 1 < endpoint.size() && endpoint[i + 1] == 'A') {
                path += text;
                ++i;
            } else {
                path += endpoint[i];
            }
        }
        // The path and its NUL must fit in sun_path; the length passed to connect counts that NUL.
        if (path.empty() || path.size() >= sizeof(target.address.local.sun_path))
            return false;
        target.family = AF_UNIX;
        target.protocol = 0;
        target.address.local.sun_family = AF_UNIX;
        memcpy(target.address.local.sun_path, path.c_str(), path.size() + 1);
        target.length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        return true;
    }
    const std::string prefix = "tcp:127.0.0.1:";
    if (endpoint.rfind(prefix, 0) == 0) {
        const std::string port = endpoint.substr(prefix.size());
        // Digits only, one to five of them, then 1..65535: "0" and "99999" fail the range check
        // and "80a" fails the digit test.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const long value = strtol(port.c_str(), nullptr, 10);
        if (value < 1 || value > 65535)
            return false;
        target.family = AF_INET;
        target.protocol = 0;
        target.address.inet.sin_family = AF_INET;
        target.address.inet.sin_port = htons(uint16_t(value));
        target.address.inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.length = sizeof(sockaddr_in);
        return true;
    }
    return false;
}

// Waits until `fd` is ready for `events`. 0 when ready, else ETIMEDOUT at the
// deadline or ECANCELED when a quit or a newly queued command arrived.
int waitReady(int fd, short events, int64_t deadline, const OpenAbort &abort)
{
    // Quit is checked before every poll and the time left is recomputed, so a retried EINTR or a
    // wakeup without events never stretches the deadline.
    for (;;) {
        if (abort.quit && abort.quit->load())
            return ECANCELED;
        const int64_t left = deadline - tickMs();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd fds[2] = {{fd, events, 0}, {abort.commandEvent, POLLIN, 0}};
        const int n = ::poll(fds, abort.commandEvent >= 0 ? 2 : 1, int(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // The command event is checked before the socket: when both are ready at once, the open is
        // still cancelled.
        if (abort.commandEvent >= 0 && (fds[1].revents & POLLIN)) {
            // The command that woke us is run right after this open fails.
            uint64_t count;
            // The read clears the pending count so the event does not stay readable.
            [[maybe_unused]] ssize_t r = ::read(abort.commandEvent, &count, sizeof count);
            return ECANCELED;
        }
        // Any revents counts as ready, POLLERR and POLLHUP included; callers read the real outcome
        // with socketError.
        if (fds[0].revents)
            return 0;
    }
}

// SO_ERROR holds the result of a non-blocking connect: 0 once connected, else its errno.
int socketError(int fd)
{
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0)
        return errno;
    return error;
}

struct SdpResult {
    bool done = false;
    // -ENOENT stays when no record names an RFCOMM channel, so the caller traces ENOENT.
    int channel = -ENOENT;
};

void onSdpResponse(uint8_t type, uint16_t status, uint8_t *rsp, size_t size, void *udata)
{
    auto *result = static_cast<SdpResult *>(udata);
    // Set first so any reply, failed or empty, ends the wait loop in serialPortChannel.
    result->done = true;
    if (type != SDP_SVC_SEARCH_ATTR_RSP || !rsp || size == 0)
        return;
    uint8_t dtd = 0;
    int seqLength = 0;
    int left = int(size);
    int scanned = sdp_extract_seqtype(rsp, left, &dtd, &seqLength);
    if (scanned <= 0 || seqLength <= 0)
        return;
    const uint8_t *p = rsp + scanned;
    left -= scanned;
    int used = 0;
    // Walks the records of the outer sequence and stops at the first positive RFCOMM channel, at
    // the end of the sequence, or when a record will not parse.
    while (used < seqLength && left > 0 && result->channel < 0) {
        int recordSize = 0;
        sdp_record_t *record = sdp_extract_pdu(p, left, &recordSize);
        if (!record || recordSize <= 0) {
            if (record)
                sdp_record_free(record);
            break;
        }
        sdp_list_t *protocols = nullptr;
        if (sdp_get_access_protos(record, &protocols) == 0) {
            const int channel = sdp_get_proto_port(protocols, RFCOMM_UUID);
            if (channel > 0)
                result->channel = channel;
            // Each entry of the protocol list is itself a list; the inner lists are freed first,
            // then the outer one.
            for (sdp_list_t *l = protocols; l; l = l->next)
                sdp_list_free(static_cast<sdp_list_t *>(l->data), nullptr);
            sdp_list_free(protocols, nullptr);
        }
        sdp_record_free(record);
        p += recordSize;
        left -= recordSize;
        used += recordSize;
    }
}

// The RFCOMM channel of the recorder's Serial Port service, or -errno.
int serialPortChannel(const bdaddr_t &peer, int64_t deadline, const OpenAbort &abort)
{
    bdaddr_t local{};
    sdp_session_t *session = sdp_connect(&local, &peer, SDP_NON_BLOCKING);
    if (!session)
        return -(errno ? errno : EHOSTUNREACH);
    const int fd = sdp_get_socket(session);
    // The non-blocking SDP socket becomes writable once its connect completes; SO_ERROR then says
    // whether it succeeded.
    int error = waitReady(fd, POLLOUT, deadline, abort);
    if (!error)
        error = socketError(fd);
    SdpResult result;
    uuid_t serialPort;
    sdp_uuid16_create(&serialPort, SERIAL_PORT_SVCLASS_ID);
    // The range 0x0000ffff asks for every attribute id.
    uint32_t range = 0x0000ffff;
    // The lists are built even after an error, so the frees below run on every path.
    sdp_list_t *search = sdp_list_append(nullptr, &serialPort);
    sdp_list_t *attributes = sdp_list_append(nullptr, &range);
    if (!error) {
        sdp_set_notify(session, onSdpResponse, &result);
        if (sdp_service_search_attr_async(session, search, SDP_ATTR_REQ_RANGE, attributes) < 0)
            error = errno ? errno : EIO;
    }
    while (!error && !result.done) {
        error = waitReady(fd, POLLIN, deadline, abort);
        // A failing sdp_process after the callback has already run is not counted as an error.
        if (!error && sdp_process(session) < 0 && !result.done)
            error = EIO;
    }
    sdp_list_free(search, nullptr);
    sdp_list_free(attributes, nullptr);
    sdp_close(session);
    if (error)
        return -error;
    return result.channel;
}

} // namespace

std::string addressText(const unsigned char address[6])
{
    // 17 characters plus NUL. Bytes are printed from address[5] down, so the stored order shows
    // reversed: bytes 01..06 read "06:05:04:03:02:01".
    char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4], address[3],
             address[2], address[1], address[0]);
    return text;
}

int btInit(const DeviceDescriptor &device, const std::string &endpoint, const OpenAbort &abort)
{
    trace("btInit entry");
    // One deadline for the SDP lookup and the connect together.
    const int64_t deadline = tickMs() + OpenLimitMs;
    Target target;
    // An empty endpoint keeps the Bluetooth default; a non-empty one that does not parse ends the
    // open with EINVAL traced.
    if (!endpoint.empty() && !parseEndpoint(endpoint, device.address, target)) {
        trace("connect error %d", EINVAL);
        return -1;
    }
    // Non-blocking, so the connect can be waited on with a deadline and an abort; the descriptor
    // is returned still non-blocking.
    const int fd = ::socket(target.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, target.protocol);
    if (fd < 0) {
        trace("socket error %d", errno);
        return -1;
    }
    int size = device.sendBuffer;
    socklen_t sizeLength = sizeof size;
    // The send buffer size is set from the descriptor, then read back; if either call fails, the
    // socket is closed.
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) < 0
        || getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &sizeLength) < 0) {
        trace("setsockopt error %d", errno);
        ::close(fd);
        return -1;
    }
    if (target.family == AF_BLUETOOTH) {
        target.address.rfcomm.rc_family = AF_BLUETOOTH;
        // The address bytes are copied in their stored order.
        for (int i = 0; i < 6; ++i)
            target.address.rfcomm.rc_bdaddr.b[i] = device.address[i];
        const int channel = serialPortChannel(target.address.rfcomm.rc_bdaddr, deadline, abort);
        // The channel is -errno on failure, or -ENOENT when the service has no RFCOMM channel; its
        // negation is traced.
        if (channel <= 0) {
            trace("connect error %d", -channel);
            ::close(fd);
            return -1;
        }
        target.address.rfcomm.rc_channel = uint8_t(channel);
        target.length = sizeof(sockaddr_rc);
    }
    int error = 0;
    if (::connect(fd, &target.address.any, target.length) < 0) {
        error = errno;
        // EINPROGRESS is the normal reply of a non-blocking connect, and EINTR also leaves the
        // connect running, so both wait for writability and then read SO_ERROR. An immediate
        // success keeps error at 0.
        if (error == EINPROGRESS || error == EINTR) {
            error = waitReady(fd, POLLOUT, deadline, abort);
            if (!error)
                error = socketError(fd);
        }
    }
    if (error) {
        trace("connect error %d", error);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace sirmon::kelvo
