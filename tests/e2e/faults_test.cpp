// The simulator's fault mode, and how the program meets each fault: an
// answer that cannot arrive whole is an error, never a success with part of
// a body; an answer that arrives whole, however slowly or oddly, is printed
// exactly as the simulator delivered it.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "harness.h"

namespace {

using Json = nlohmann::json;

// One simulator in fault mode for the whole file, faults off until a test
// turns one kind on.
class Faults : public ::testing::Test {
protected:
    static e2e::Simulator& sim() {
        static e2e::Simulator instance({"--faults", "0", "--fault-delay-ms", "1500", "--fault-trickle-ms", "10"});
        return instance;
    }
    void SetUp() override {
        ASSERT_TRUE(sim().reset());
        control("DELETE", "");
        cli.env["VELKARION_TEST_REQUEST_TIMEOUT_MS"] = "600";
    }
    void TearDown() override { control("POST", R"({"rate":0})"); }

    // Every answer from now on spoiled with this kind.
    void only(const std::string& kind) {
        control("POST", Json{{"rate", 1}, {"seed", 7}, {"kinds", {kind}}}.dump());
    }
    Json control(const std::string& method, const std::string& body) {
        httplib::Client c("127.0.0.1", sim().port());
        auto res = method == "GET"      ? c.Get("/__sim/faults")
                   : method == "DELETE" ? c.Delete("/__sim/faults")
                                        : c.Post("/__sim/faults", body, "application/json");
        EXPECT_TRUE(res && res->status == 200) << method;
        return res ? Json::parse(res->body, nullptr, false) : Json();
    }

    void expectUndeliveredAnswer(const std::string& kind, const std::string& why);

    e2e::Cli cli;
};

// The command fails with one error line naming why (part of the message),
// prints nothing on standard output, and the fault was injected once.
void Faults::expectUndeliveredAnswer(const std::string& kind, const std::string& why) {
    SCOPED_TRACE(kind);
    only(kind);
    auto r = cli.run(sim(), {"tools", "list", "-o", "json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    auto stats = control("GET", "");
    EXPECT_EQ(stats["injected"][kind], 1) << stats.dump();
    ASSERT_EQ(stats["log"].size(), 1u);
    EXPECT_EQ(stats["log"][0]["whole"], false);
    control("DELETE", "");
}

TEST_F(Faults, AnswersThatCannotArriveWholeFailTheCommand) {
    expectUndeliveredAnswer("truncate-length", "failed to read response: ");
    expectUndeliveredAnswer("truncate-chunked", "failed to read response: ");
    expectUndeliveredAnswer("delay", "Operation timed out");
}

TEST_F(Faults, AConnectionResetFailsTheCommand) {
    // Wine's sockets read a reset connection as an orderly close, so a reset
    // cannot be told from the end of an answer there (Windows itself reports
    // the reset).
    if (e2e::targetIsWindows()) GTEST_SKIP() << "under Wine a reset connection reads as an orderly close";
    expectUndeliveredAnswer("reset-before-headers", "Recv failure");
    expectUndeliveredAnswer("reset-during-headers", "");
    expectUndeliveredAnswer("reset-after-headers", "");
}

TEST_F(Faults, AnswersThatArriveWholeArePrintedAsDelivered) {
    for (const std::string kind : {"trickle", "huge-headers", "not-json", "wrong-shape", "html-5xx"}) {
        SCOPED_TRACE(kind);
        only(kind);
        auto r = cli.run(sim(), {"tools", "list", "-o", "json"});
        auto log = control("GET", "")["log"];
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["fault"], kind);
        EXPECT_EQ(log[0]["whole"], true);
        const int status = log[0]["status"];
        const std::string body = log[0].contains("body") ? log[0]["body"].get<std::string>() : "";
        if (status >= 400) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Error: API error (HTTP " + std::to_string(status) + "): " + body + "\n");
            EXPECT_NE(body.find("<html>"), std::string::npos);
        } else if (kind == "huge-headers" && r.status == 1) {
            // libcurl may refuse a header past its own limit; that is an error too.
            EXPECT_TRUE(r.err.starts_with("Error: request failed: ")) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, body + "\n");
            EXPECT_EQ(r.err, "");
        }
        control("DELETE", "");
    }
}

}  // namespace
