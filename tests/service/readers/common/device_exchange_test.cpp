// The shared DeviceQuery exchange: what is written and read, the answer of
// each length, the stream bytes handed back around it, the DeviceAnswerFile,
// and the request flags that spare a pass without a request the lock.
#include "service/capture/readers/common/device_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/mutex/named_mutex.h"
#include "tests/service/readers/e1_fixture.h"

namespace qvservice::readers::test {
namespace {

class DeviceExchangeTest : public E1Test {
protected:
    DeviceExchangeTest() : E1Test("KOLVEN_ZM4X0001") {}

    fs::path AnswerPath() const { return DeviceAnswerFilePath(DataFolder(), deviceId_); }
    DeviceExchange Exchange(std::size_t answerSize, std::size_t readLimit) {
        return DeviceExchange(StandardExchange(answerSize, readLimit, kAfterWritePauseMs), AnswerPath(), clock_,
                              [this](const std::string& l) { logged_.push_back(l); });
    }
    // A device that answers each query with `reply`.
    static std::unique_ptr<ScriptedDevice> Answering(const Bytes& reply) {
        auto d = std::make_unique<ScriptedDevice>();
        d->endStatus = ftdi::FtStatus::Ok;
        d->onWrite = [reply](ScriptedDevice& dev, const Bytes& written) {
            if (written == Bytes(qv::kDeviceQuery.begin(), qv::kDeviceQuery.end())) dev.Queue(reply);
        };
        return d;
    }
    static Bytes Numbered(std::size_t n, std::uint8_t from) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
        return b;
    }
    static Bytes Cat(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    std::vector<std::string> logged_;
};

TEST_F(DeviceExchangeTest, AnswersOfEachLengthAndTheStreamAroundThem) {
    const Bytes before = Numbered(10, 0x40), after = Numbered(7, 0x60);
    struct Case {
        const char* name;
        std::size_t answerSize;
        Bytes reply;
        bool answered;
        std::vector<Bytes> stream;
    } cases[] = {
        {"27 bytes between stream bytes", 27, Cat({before, {'A', 'N', 'S'}, Numbered(27, 1), after}), true, {before, after}},
        {"32 bytes, nothing around", 32, Cat({{'A', 'N', 'S'}, Numbered(32, 1)}), true, {}},
        {"32 wanted, 27 came", 32, Cat({before, {'A', 'N', 'S'}, Numbered(27, 1)}), false, {before}},
        {"no ANS: all of it is stream", 27, before, false, {before}},
    };
    for (const auto& c : cases) {
        fs::remove(AnswerPath());
        logged_.clear();
        auto device = Answering(c.reply);
        DeviceExchange exchange = Exchange(c.answerSize, 1000);
        std::vector<Bytes> stream;
        const ExchangeOutcome out = exchange.Run(*device, {}, [&](std::span<const std::uint8_t> b) {
            stream.emplace_back(b.begin(), b.end());
        });
        EXPECT_TRUE(out.ran) << c.name;
        EXPECT_EQ(out.answered, c.answered) << c.name;
        EXPECT_EQ(stream, c.stream) << c.name;
        EXPECT_EQ(device->readSizes, std::vector<std::size_t>{1000}) << c.name;
        EXPECT_EQ(fs::exists(AnswerPath()), c.answered) << c.name;
        if (c.answered) {
            Bytes file = Numbered(c.answerSize, 1);
            file.resize(32, 0);
            const std::string got = qv::test::ReadFileBytes(AnswerPath());
            EXPECT_EQ(Bytes(got.begin(), got.end()), file) << c.name;
            EXPECT_EQ(out.mode, 27) << c.name;  // answer byte 26
            EXPECT_EQ(out.ipv4, (qv::Ipv4{7, 8, 9, 10})) << c.name;
            EXPECT_TRUE(logged_.empty()) << c.name;
        } else {
            EXPECT_EQ(logged_.size(), 1u) << c.name;
        }
    }
}

TEST_F(DeviceExchangeTest, AParameterBlockGoesFirstThenThePauseThenTheQuery) {
    UsbSettingsBlock block{6, 5, 4, 3, 2, 1, 'P', 'R', 'O'};
    auto device = Answering({});
    std::int64_t queryAt = -1;
    const std::int64_t start = clock_.NowMs();
    device->onWrite = [&](ScriptedDevice&, const Bytes& written) {
        if (written.size() == 9) queryAt = clock_.NowMs() - start;
    };
    DeviceExchange exchange = Exchange(27, 64);
    const ExchangeOutcome out = exchange.Run(*device, block, {});
    EXPECT_TRUE(out.wrote);
    EXPECT_FALSE(out.answered);
    ASSERT_EQ(device->writes.size(), 2u);
    EXPECT_EQ(device->writes[0], Bytes(block.begin(), block.end()));
    EXPECT_EQ(device->writes[1], Bytes(qv::kDeviceQuery.begin(), qv::kDeviceQuery.end()));
    EXPECT_EQ(queryAt, kAfterWritePauseMs);
    // No answer after the write: no answer file is made up from the block.
    EXPECT_FALSE(fs::exists(AnswerPath()));
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("после записи параметров"), std::string::npos);
}

TEST_F(DeviceExchangeTest, APassWithoutARequestTakesNoLockAndRequestsAreTakenOnce) {
    ExchangeRequests requests(false);
    auto device = Answering(Cat({{'A', 'N', 'S'}, Numbered(27, 1)}));
    DeviceExchange exchange = Exchange(27, 100);

    // Another exchange holds pjunh947237 meanwhile.
    std::atomic<bool> held{false}, release{false};
    std::jthread holder([&] {
        qv::platform::NamedMutex mutex(kExchangeMutexName);
        qv::platform::NamedMutexGuard guard(mutex);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(requests.Pending());
    EXPECT_FALSE(exchange.Serve(requests, *device, {}).ran);  // returns at once, the lock still held elsewhere
    EXPECT_TRUE(device->writes.empty());
    release = true;
    holder.join();

    requests.RequestRead();
    UsbSettingsBlock block{6, 5, 4, 3, 2, 1, 'P', 'R', 'O'};
    requests.RequestWrite(block);
    EXPECT_TRUE(requests.Pending());
    const ExchangeOutcome out = exchange.Serve(requests, *device, {});
    EXPECT_TRUE(out.ran && out.wrote && out.answered);
    EXPECT_FALSE(requests.Pending());
    EXPECT_FALSE(exchange.Serve(requests, *device, {}).ran);
    EXPECT_EQ(device->writes.size(), 2u);
}

}  // namespace
}  // namespace qvservice::readers::test
