// SPDX-License-Identifier: MIT
// Endurance run of the MQTT bridge: a simulated module, `kestro-cli bridge` as its own process and
// a broker of our own on 127.0.0.1. At the end it checks that every report the module sent
// arrived at the broker, in order and unchanged, that the bridge's resident memory stopped
// growing after the first minute, and that SIGTERM left "offline" and exit 0. Prints progress
// once a minute and one summary line; exit status 0 only when every check passed.
//
// With --disturb-every S, every S seconds the module is unplugged and plugged back, or the broker
// restarted, in turn; then every report must still arrive at most once and in order, messages
// must flow again after each disturbance, and the reports lost are counted (those the module had
// in flight, and those of a broker outage).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Broker.h"
#include "sim/SimulatedModule.h"
#include "support/ReferenceDecoder.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Args {
    double Minutes = 0;
    int RateHz = 10;
    bool Engineering = false;
    std::string Cli;
    int DisturbEverySeconds = 0;
};

bool ParseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--minutes" && v) {
            args.Minutes = std::atof(v);
            ++i;
        } else if (a == "--rate" && v) {
            args.RateHz = std::atoi(v);
            ++i;
        } else if (a == "--cli" && v) {
            args.Cli = v;
            ++i;
        } else if (a == "--disturb-every" && v) {
            args.DisturbEverySeconds = std::atoi(v);
            ++i;
        } else if (a == "--engineering") {
            args.Engineering = true;
        } else {
            return false;
        }
    }
    return args.Minutes > 0 && args.RateHz > 0 && !args.Cli.empty();
}

// Resident memory of a process in MB, from /proc.
double ResidentMB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return -1;
}

std::vector<std::string> SentLines(const CSimulatedModule& sim) {
    std::vector<std::string> lines;
    for (const auto& r : reference::Decode(sim.SentReportBytes()).Reports) {
        lines.push_back(reference::Json(r));
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr,
                     "usage: kestro_bridge_soak --cli PATH --minutes M [--rate HZ] "
                     "[--engineering] [--disturb-every S]\n");
        return 2;
    }
    testmqtt::Broker broker;
    if (!broker.Running) {
        std::fprintf(stderr, "soak: the broker did not start\n");
        return 1;
    }
    testfiles::TempDir dir;
    SimOptions options;
    options.ReportRateHz = args.RateHz;
    options.LinkPath = (dir.Path / "module").string();
    auto sim = std::make_unique<CSimulatedModule>(options);
    if (!sim->Start()) {
        std::fprintf(stderr, "soak: the simulated module did not start: %s\n",
                     sim->LastError().c_str());
        return 1;
    }
    testmqtt::Subscriber sub(broker.Port, "kestro/soak/#");
    std::vector<std::string> bridgeArgs = {args.Cli, "bridge",     "--port", sim->PortName(),
                                           "--mqtt", broker.Url(), "--name", "soak"};
    if (args.Engineering) {
        bridgeArgs.push_back("--engineering");
    }
    testproc::Child bridge(bridgeArgs);
    if (!sub.WaitFor("kestro/soak/availability", "online", 20000)) {
        std::fprintf(stderr, "soak: the bridge did not come online\n");
        return 1;
    }

    const auto begin = Clock::now();
    const auto end = begin + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(args.Minutes * 60));
    double firstMinuteMB = -1, maxMB = 0, lastMB = 0;
    int nextMinute = 1;
    std::vector<std::string> sent;  // every report of the modules unplugged so far
    int disturbances = 0, recovered = 0;
    auto nextDisturbance =
        begin + std::chrono::seconds(args.DisturbEverySeconds > 0 ? args.DisturbEverySeconds : 0);
    while (Clock::now() < end) {
        if (args.DisturbEverySeconds > 0 && Clock::now() >= nextDisturbance) {
            const size_t before = sub.Count("kestro/soak/report");
            if (disturbances % 2 == 0) {
                const auto stretch = SentLines(*sim);
                sent.insert(sent.end(), stretch.begin(), stretch.end());
                sim->Vanish();
                std::this_thread::sleep_for(std::chrono::seconds(2));
                sim = std::make_unique<CSimulatedModule>(options);
                if (!sim->Start()) {
                    std::fprintf(stderr, "soak: the module did not come back: %s\n",
                                 sim->LastError().c_str());
                    break;
                }
            } else {
                broker.Stop();
                std::this_thread::sleep_for(std::chrono::seconds(2));
                broker.Start();
            }
            ++disturbances;
            if (testmqtt::WaitUntil([&] { return sub.Count("kestro/soak/report") >= before + 10; },
                                    60000)) {
                ++recovered;
            } else {
                std::fprintf(stderr, "soak: no reports after disturbance %d\n", disturbances);
            }
            nextDisturbance = Clock::now() + std::chrono::seconds(args.DisturbEverySeconds);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        lastMB = ResidentMB(bridge.ProcessId());
        maxMB = std::max(maxMB, lastMB);
        if (firstMinuteMB < 0 && seconds >= 60) {
            firstMinuteMB = lastMB;
        }
        if (seconds >= nextMinute * 60.0) {
            std::fprintf(stderr, "soak: %d min: frames sent %llu, messages %zu, bridge %.1f MB\n",
                         nextMinute, static_cast<unsigned long long>(sim->FramesSent()),
                         sub.Count("kestro/soak/report"), lastMB);
            ++nextMinute;
        }
    }
    // The module stops first, so everything it sent has time to arrive.
    sim->Stop();
    const auto last = SentLines(*sim);
    sent.insert(sent.end(), last.begin(), last.end());
    testmqtt::WaitUntil([&] { return sub.Count("kestro/soak/report") >= sent.size(); }, 10000);
    const auto got = sub.On("kestro/soak/report");
    // Received messages, matched in order against what was sent: without disturbances they must
    // be the same sequence; with them, what arrived must still be a part of it in its order.
    size_t matching = 0, at = 0;
    for (const auto& m : got) {
        while (at < sent.size() && sent[at] != m.Payload && disturbances > 0) {
            ++at;
        }
        if (at == sent.size() || sent[at] != m.Payload) {
            break;
        }
        ++at;
        ++matching;
    }
    bridge.Signal(SIGTERM);
    const auto result = bridge.Wait(20000);
    const bool offline = sub.WaitFor("kestro/soak/availability", "offline", 5000);

    const double growth = firstMinuteMB < 0 ? 0 : lastMB - firstMinuteMB;
    const bool lossless = disturbances == 0 ? matching == sent.size() && got.size() == sent.size()
                                            : matching == got.size() && recovered == disturbances;
    const bool flat = growth <= 2.0;
    const bool clean = result.ExitCode == 0 && offline;
    std::printf(
        "bridge soak: minutes=%.1f rate=%d sent=%zu received=%zu in_order=%zu lost=%zu "
        "disturbances=%d recovered=%d rss_after_1min=%.1fMB rss_end=%.1fMB rss_max=%.1fMB "
        "exit=%d offline=%s %s\n",
        args.Minutes, args.RateHz, sent.size(), got.size(), matching, sent.size() - matching,
        disturbances, recovered, firstMinuteMB, lastMB, maxMB, result.ExitCode,
        offline ? "yes" : "no", lossless && flat && clean ? "PASS" : "FAIL");
    if (!lossless || !clean) {
        std::fprintf(stderr, "%s", result.Err.c_str());
    }
    return lossless && flat && clean ? 0 : 1;
}
