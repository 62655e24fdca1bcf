// SPDX-License-Identifier: MIT
#include "platform/device/RadarLink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSerialPort>
#include <QString>
#include <QThread>

#include "platform/common/DbgOutput.h"
#include "platform/device/RadarFrames.h"

// The thread's own loop waits in poll() on the port and a wake-up descriptor and hands the
// QSerialPort its reads and writes; Qt's event loop cannot be used here because it refuses to run
// in a process without a QCoreApplication, and the library must not require one.
class CRadarIoThread : public QThread {
public:
    explicit CRadarIoThread(CRadarLink& link) : Link(link) {}

protected:
    void run() override { Link.IoLoop(); }

private:
    CRadarLink& Link;
};

namespace {

// Bytes kept while nobody reads the stream (the module may be streaming between brackets).
constexpr size_t kIdleLimit = size_t{1} << 20;
// Bytes kept for a reader that has fallen behind before the oldest are dropped.
constexpr size_t kStreamLimit = size_t{64} << 20;
constexpr int kWriteTimeoutMs = 1000;
constexpr int kMaxEmptyReads = 64;
constexpr int kLockRetries = 4;
constexpr unsigned long kLockRetryMs = 50;

QSerialPort::StopBits ToStopBits(int stopBits) {
    return stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
}

// The group owning the device, when it is not root's own (naming root's group helps nobody).
void FillOwner(const std::string& path, RadarOpenFailure& failure) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_gid == 0) {
        return;
    }
    failure.OwnerGid = static_cast<int>(st.st_gid);
    if (const struct group* owner = ::getgrgid(st.st_gid); owner != nullptr && owner->gr_name) {
        failure.OwnerGroup = owner->gr_name;
    }
}

eRADAR_OPEN_FAILURE ToFailureKind(PortLockFailure::Kind kind) {
    switch (kind) {
        case PortLockFailure::Kind::None:
            return RADAR_OPEN_FAILURE_NONE;
        case PortLockFailure::Kind::Busy:
            return RADAR_OPEN_FAILURE_BUSY;
        case PortLockFailure::Kind::Permission:
            return RADAR_OPEN_FAILURE_PERMISSION;
        case PortLockFailure::Kind::Missing:
            return RADAR_OPEN_FAILURE_MISSING;
        case PortLockFailure::Kind::Other:
            break;
    }
    return RADAR_OPEN_FAILURE_OTHER;
}

// A program that has just closed the port removes its lock a moment after the device itself is
// free, and a pseudo-terminal's number is reused at once; so a port found busy is tried again
// briefly before it counts.
bool AcquireWithRetry(CPortLock& lock, const std::string& path, PortLockFailure& failure) {
    for (int attempt = 0;; ++attempt) {
        if (lock.Acquire(path, failure)) {
            return true;
        }
        if (failure.What != PortLockFailure::Kind::Busy || attempt >= kLockRetries) {
            return false;
        }
        QThread::msleep(kLockRetryMs);
    }
}

}  // namespace

CRadarLink::CRadarLink() {
    // Without the wake-up event or the thread no task would ever run, and every call would wait
    // for ever: keep the reason, and let Open report it instead.
    WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (WakeFd < 0) {
        SetupError =
            std::string("cannot create the I/O thread's wake-up event: ") + std::strerror(errno);
        return;
    }
    Thread = std::make_unique<CRadarIoThread>(*this);
    Thread->start();
    if (!Thread->isRunning()) {
        SetupError = "cannot start the I/O thread";
        Thread.reset();
    }
}

CRadarLink::~CRadarLink() {
    Close();
    if (!Thread) {
        if (WakeFd >= 0) {
            ::close(WakeFd);
        }
        return;
    }
    {
        std::lock_guard lock(M);
        Quit = true;
    }
    IoWake();
    {
        // Also orders the loop's last accesses before teardown for tools that do not see
        // QThread::wait as synchronisation.
        std::unique_lock lock(M);
        Cv.wait(lock, [this] { return IoDone; });
    }
    Thread->wait();
    if (WakeFd >= 0) {
        ::close(WakeFd);
    }
}

void CRadarLink::IoWake() {
    if (WakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(WakeFd, &one, sizeof one);
    }
}

bool CRadarLink::RunOnIo(std::function<void()> task) {
    if (!Thread) {
        return false;
    }
    // A packaged task completes its future whatever the task does, so an exception reaches the
    // caller instead of leaving it waiting.
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> finished = packaged.get_future();
    {
        std::lock_guard lock(M);
        Tasks.emplace_back([&packaged] { packaged(); });
    }
    IoWake();
    finished.get();
    return true;
}

void CRadarLink::IoLoop() {
    int emptyReads = 0;
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(M);
            tasks.swap(Tasks);
            if (Quit && tasks.empty()) {
                break;
            }
        }
        for (auto& task : tasks) {
            task();
        }
        pollfd fds[2] = {{WakeFd, POLLIN, 0},
                         {Port ? static_cast<int>(Port->handle()) : -1, POLLIN, 0}};
        const nfds_t count = Port ? 2 : 1;
        if (::poll(fds, count, -1) < 0) {
            if (errno != EINTR) {
                DbgOutputA(2, "RadarDevice: poll failed: %s\r\n", std::strerror(errno));
                QThread::msleep(10);  // never spin on a broken poll
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count64 = 0;
            [[maybe_unused]] const ssize_t n = ::read(WakeFd, &count64, sizeof count64);
        }
        if (count == 2 && Port && fds[1].revents != 0) {
            const short events = fds[1].revents;
            bool got = false;
            if (events & POLLIN) {
                Port->waitForReadyRead(0);
                const QByteArray bytes = Port->readAll();
                got = !bytes.isEmpty();
                if (got) {
                    Append(bytes.constData(), static_cast<size_t>(bytes.size()));
                }
            }
            emptyReads = got ? 0 : emptyReads + 1;
            // A hang-up (a pseudo-terminal's other end closed, a USB adapter unplugged) or a line
            // that keeps reporting input it never delivers is a port that went away.
            if (events & (POLLHUP | POLLERR | POLLNVAL)) {
                if (!got) {
                    // The system's word for it: what a read of the hung-up line answers.
                    char probe = 0;
                    const ssize_t r = ::read(static_cast<int>(Port->handle()), &probe, 1);
                    const int error = errno;
                    IoLostPort(RadarLinkLoss::Kind::HangUp, r < 0 ? error : 0, "hang-up",
                               r < 0 ? std::strerror(error) : "end of file");
                }
            } else if (Port->error() == QSerialPort::ResourceError) {
                IoLostPort(RadarLinkLoss::Kind::ReadFailed, 0, "read failed");
            } else if (emptyReads >= kMaxEmptyReads) {
                IoLostPort(RadarLinkLoss::Kind::NoData, 0, "no data on a readable line");
            }
            if (Port) {
                Port->clearError();
            }
        }
        if (!Port) {
            emptyReads = 0;
        }
    }
    IoClosePort();
    // Notified under the lock: the destructor may destroy Cv as soon as it sees IoDone.
    std::lock_guard lock(M);
    IoDone = true;
    Cv.notify_all();
}

void CRadarLink::IoDrainPort() {
    if (!Port) {
        return;
    }
    const QByteArray bytes = Port->readAll();
    if (!bytes.isEmpty()) {
        Append(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
}

void CRadarLink::IoClosePort() {
    if (Port) {
        Port->close();
        Port.reset();
    }
    Lock.Release();
}

void CRadarLink::IoLostPort(RadarLinkLoss::Kind kind, int systemError, const char* why,
                            const char* systemText) {
    const std::string name = Lock.DevicePath();
    const std::string reason = systemText != nullptr ? std::string(systemText)
                               : Port && Port->error() != QSerialPort::NoError
                                   ? Port->errorString().toStdString()
                                   : std::string();
    IoClosePort();
    {
        std::lock_guard lock(M);
        if (PortOpen) {
            PortOpen = false;
            PortGone = true;
            // The system's words when it gave any, else what the line showed.
            GoneLoss.What = kind;
            GoneLoss.SystemError = systemError;
            GoneLoss.Text = reason.empty() || reason == "Unknown error" ? std::string(why)
                                                                        : reason + " (" + why + ")";
        }
    }
    Cv.notify_all();
    DbgOutputA(2, "RadarDevice: port %s went away (%s: %s)\r\n", name.c_str(), why, reason.c_str());
}

namespace {

// Qt Serial Port leaves a lock file of its own for the path it opened (our descriptor's, so the
// name holds our process id) in the first lock folder it can use. That file guards nothing
// another program looks at, and a process ended by a signal would leave it for ever; it goes
// as soon as the port is open, and Qt's own removal at close then finds nothing.
void RemoveQtLockFile(const std::string& openedPath) {
    std::string name = openedPath;
    if (name.rfind("/dev/", 0) == 0) {
        name.erase(0, 5);
    }
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const std::string file = std::string(folder) + "/LCK.." + name;
        if (::unlink(file.c_str()) == 0) {
            return;
        }
    }
}

// Qt's removal at close then warns that it could not remove "our own lock file" — a file we
// removed on purpose. That one warning is dropped; every other message goes where it went.
QtMessageHandler gFormerHandler = nullptr;

void DropOwnLockFileWarning(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    static const QString kOwn = QStringLiteral("/LCK.._proc_%1_fd_").arg(::getpid());
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("Could not remove our own lock")) &&
        message.contains(kOwn)) {
        return;
    }
    if (gFormerHandler != nullptr) {
        gFormerHandler(type, context, message);
    } else {
        // Qt's default handler is what qInstallMessageHandler(nullptr) restores; it cannot be
        // called directly, so the message is written as it would write it.
        std::fprintf(stderr, "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    }
}

void InstallLockWarningFilter() {
    static std::once_flag once;
    std::call_once(once, [] { gFormerHandler = qInstallMessageHandler(DropOwnLockFileWarning); });
}

}  // namespace

bool CRadarLink::OpenLockedPort(const std::string& path, int baud, int stopBits,
                                RadarOpenFailure& failure, std::string& error) {
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(Lock.OpenablePath()));
    port->setBaudRate(baud);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(ToStopBits(stopBits));
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        failure.Kind = port->error() == QSerialPort::PermissionError ? RADAR_OPEN_FAILURE_PERMISSION
                       : port->error() == QSerialPort::DeviceNotFoundError
                           ? RADAR_OPEN_FAILURE_MISSING
                           : RADAR_OPEN_FAILURE_OTHER;
        error = path + ": " + port->errorString().toStdString();
        return false;
    }
    if (!port->setBaudRate(baud) || port->baudRate() != baud) {
        // The rate set before open is applied by open; non-standard rates need driver support,
        // so check that the line really took it.
        failure.Kind = RADAR_OPEN_FAILURE_OTHER;
        failure.Errno = EINVAL;
        error = path + ": baud rate " + std::to_string(baud) +
                " not accepted: " + port->errorString().toStdString();
        port->close();
        return false;
    }
    // Modem lines: a pseudo-terminal has none, so failures here are expected.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    port->clearError();
    port->clear();
    InstallLockWarningFilter();
    RemoveQtLockFile(Lock.OpenablePath());
    Port = std::move(port);
    return true;
}

bool CRadarLink::Open(const std::string& path, int baud, int stopBits, RadarOpenFailure& failure,
                      std::string& error) {
    if (!Thread) {
        failure = {};
        failure.Kind = RADAR_OPEN_FAILURE_OTHER;
        error = path + ": " + SetupError;
        return false;
    }
    Close();
    failure = {};
    bool ok = false;
    RunOnIo([&] {
        PortLockFailure lockFailure;
        if (!AcquireWithRetry(Lock, path, lockFailure)) {
            failure.Kind = ToFailureKind(lockFailure.What);
            failure.Errno = lockFailure.Errno;
            failure.HolderPid = lockFailure.HolderPid;
            error = lockFailure.Text;
        } else {
            ok = OpenLockedPort(path, baud, stopBits, failure, error);
        }
        if (!ok) {
            failure.Device = Lock.DevicePath();
            FillOwner(failure.Device.empty() ? path : failure.Device, failure);
            Lock.Release();
        }
        // Set here, on the I/O thread, so that a port lost right after opening is seen as lost.
        std::lock_guard lock(M);
        PortOpen = ok;
        PortGone = false;
        Streaming = false;
        BaudRate = ok ? baud : 0;
        ++Session;
        OverflowLogged = false;
        DropAll();
    });
    Cv.notify_all();
    return ok;
}

void CRadarLink::Close() {
    bool hadPort = false;
    {
        std::lock_guard lock(M);
        hadPort = PortOpen || PortGone;
        PortOpen = false;
        PortGone = false;
        Streaming = false;
        ++Session;
        ++StreamEpoch;
        DropAll();
    }
    // Wake every waiting call before the port itself is closed.
    Cv.notify_all();
    if (hadPort) {
        RunOnIo([this] { IoClosePort(); });
    }
}

bool CRadarLink::IsOpen() const {
    std::lock_guard lock(M);
    return PortOpen;
}

RadarLinkLoss CRadarLink::Loss() const {
    std::lock_guard lock(M);
    return PortGone ? GoneLoss : RadarLinkLoss{};
}

bool CRadarLink::IsGone() const {
    std::lock_guard lock(M);
    return PortGone;
}

int CRadarLink::Baud() const {
    std::lock_guard lock(M);
    return BaudRate;
}

CRadarLink::Status CRadarLink::Write(const std::vector<uint8_t>& bytes, bool dropReceived) {
    {
        std::lock_guard lock(M);
        if (!PortOpen) {
            return PortGone ? Status::Gone : Status::NotOpen;
        }
        if (dropReceived) {
            DropAll();
        }
    }
    Status status = Status::Ok;
    RunOnIo([&] {
        if (!Port) {
            status = IsGone() ? Status::Gone : Status::NotOpen;
            return;
        }
        const auto size = static_cast<qint64>(bytes.size());
        if (Port->write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
            status = Status::Failed;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
        while (status == Status::Ok && Port->bytesToWrite() > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0 || !Port->waitForBytesWritten(static_cast<int>(left))) {
                if (Port->error() == QSerialPort::ResourceError) {
                    IoLostPort(RadarLinkLoss::Kind::WriteFailed, 0, "write failed");
                    status = Status::Gone;
                    return;
                }
                status = Status::Failed;
            }
        }
        if (status != Status::Ok) {
            Port->clear(QSerialPort::Output);
            Port->clearError();
        }
        // Waiting for the write may have read answers into the port's own buffer.
        IoDrainPort();
    });
    return status;
}

CRadarLink::Status CRadarLink::TakeAck(uint16_t command, Clock::time_point deadline,
                                       std::vector<uint8_t>& body) {
    std::unique_lock lock(M);
    const uint64_t session = Session;
    for (;;) {
        if (Session != session) {
            return Status::NotOpen;
        }
        const uint8_t* data = Rx.data() + RxHead;
        const radar_frames::AckScan scan = radar_frames::FindAck(data, Available(), command);
        if (scan.Found) {
            body.assign(data + scan.BodyOffset, data + scan.BodyOffset + scan.BodyLength);
            Consume(scan.Consumed);
            return Status::Ok;
        }
        Consume(scan.Consumed);
        if (!PortOpen) {
            return PortGone ? Status::Gone : Status::NotOpen;
        }
        if (Clock::now() >= deadline) {
            return Status::Timeout;
        }
        Cv.wait_until(lock, deadline);
    }
}

void CRadarLink::DropUntilQuiet(int waitMs, int quietMs) {
    std::unique_lock lock(M);
    const uint64_t session = Session;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    const auto quiet = std::chrono::milliseconds(std::max(quietMs, 0));
    DropAll();
    while (PortOpen && Session == session) {
        const auto now = Clock::now();
        const auto quietAt = LastRx + quiet;
        if (now >= quietAt || now >= deadline) {
            break;
        }
        Cv.wait_until(lock, std::min(quietAt, deadline));
        DropAll();
    }
    DropAll();
}

void CRadarLink::SetStreaming(bool on) {
    {
        std::lock_guard lock(M);
        if (!on) {
            ++StreamEpoch;
        }
        Streaming = on;
        DropAll();
    }
    Cv.notify_all();
}

int CRadarLink::Read(uint8_t* buffer, int size, int timeoutMs) {
    std::unique_lock lock(M);
    const uint64_t session = Session;
    const uint64_t epoch = StreamEpoch;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (Session != session || StreamEpoch != epoch) {
            return -1;
        }
        // Bytes that came before the port went away are still handed out.
        if (Streaming && Available() > 0) {
            const size_t n = std::min(Available(), static_cast<size_t>(size));
            std::memcpy(buffer, Rx.data() + RxHead, n);
            Consume(n);
            return static_cast<int>(n);
        }
        if (Clock::now() >= deadline) {
            return Streaming && PortOpen ? 0 : -1;
        }
        Cv.wait_until(lock, deadline);
    }
}

void CRadarLink::Append(const char* data, size_t size) {
    bool fellBehind = false;
    {
        std::lock_guard lock(M);
        if (RxHead > 0 && RxHead >= Rx.size() / 2) {
            Rx.erase(Rx.begin(), Rx.begin() + static_cast<std::ptrdiff_t>(RxHead));
            RxHead = 0;
        }
        Rx.insert(Rx.end(), reinterpret_cast<const uint8_t*>(data),
                  reinterpret_cast<const uint8_t*>(data) + size);
        LastRx = Clock::now();
        const size_t limit = Streaming ? kStreamLimit : kIdleLimit;
        if (Available() > limit) {
            if (Streaming && !OverflowLogged) {
                OverflowLogged = true;
                fellBehind = true;
            }
            Consume(Available() - limit / 2);
        }
    }
    Cv.notify_all();
    // Logged outside the lock: a log callback must never hold up the readers waiting on it.
    if (fellBehind) {
        DbgOutputA(2, "RadarDevice: reader fell behind, dropping the oldest bytes\r\n");
    }
}

void CRadarLink::DropAll() {
    Rx.clear();
    RxHead = 0;
}

void CRadarLink::Consume(size_t n) {
    RxHead = std::min(RxHead + n, Rx.size());
    if (RxHead == Rx.size()) {
        DropAll();
    }
}
