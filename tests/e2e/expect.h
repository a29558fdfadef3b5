// Assertions and small builders shared by the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "harness.h"

namespace e2e {

// Exit status 0, the exact standard output, nothing on standard error.
inline void expectSuccess(const RunResult& r, const std::string& out) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
}

// Exit status 1, nothing on standard output, exactly one error line.
inline void expectFailure(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + message + "\n");
}

// A scripted answer for the next matching request.
inline QueuedAnswer answerOf(std::string method, std::string path, std::string body, int status = 200) {
    QueuedAnswer a;
    a.method = std::move(method);
    a.path = std::move(path);
    a.body = std::move(body);
    a.status = status;
    return a;
}

}  // namespace e2e
