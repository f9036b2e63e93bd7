// The fake service's HTTP side, as the REST tests use it: plain and TLS
// requests reach the handler with their method, target, headers and body.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "support/fake_service.hpp"

namespace orvane::testing {
namespace {

struct CurlResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

CurlResult curl_post(const std::string& url, const std::string& body, const std::string& ca_file) {
    CurlResult r;
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
    if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(p, s * n);
            return s * n;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
    r.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return r;
}

class FakeServiceHttp : public ::testing::TestWithParam<bool> {};

TEST_P(FakeServiceHttp, HandsRequestsToTheHandler) {
    FakeServiceOptions options;
    options.tls = GetParam();
    FakeService svc(options);
    HttpRequest seen;
    svc.set_http_handler([&](const HttpRequest& req) {
        seen = req;
        return HttpResponse{201, {{"Content-Type", "application/json"}}, R"({"ok":true})", false};
    });
    const auto r = curl_post(svc.base_url() + "/api/auth/login?x=1", R"({"email":"a@b.c"})",
                             svc.ca_file().string());
    ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/api/auth/login?x=1");
    EXPECT_EQ(seen.body, R"({"email":"a@b.c"})");
    EXPECT_EQ(seen.header("content-type").value_or(""), "application/json");
    EXPECT_EQ(svc.base_url().rfind(options.tls ? "https://127.0.0.1:" : "http://127.0.0.1:", 0),
              0u);
}

TEST_P(FakeServiceHttp, WithoutHandlerAnswers404) {
    FakeServiceOptions options;
    options.tls = GetParam();
    FakeService svc(options);
    const auto r = curl_post(svc.base_url() + "/api/nothing", "{}", svc.ca_file().string());
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 404);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, FakeServiceHttp, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "tls" : "plain"; });

TEST(FakeServiceHttp, TlsIsRefusedWithoutTheTestCa) {
    FakeServiceOptions options;
    options.tls = true;
    FakeService svc(options);
    const auto r = curl_post(svc.base_url() + "/x", "{}", "");
    EXPECT_NE(r.code, CURLE_OK);
}

TEST(FakeServiceHttp, NeverAnswerHoldsTheRequest) {
    FakeService svc;
    svc.set_http_handler([](const HttpRequest&) {
        HttpResponse r;
        r.never_answer = true;
        return r;
    });
    CURL* h = curl_easy_init();
    const auto url = svc.base_url() + "/slow";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 300L);
    EXPECT_EQ(curl_easy_perform(h), CURLE_OPERATION_TIMEDOUT);
    curl_easy_cleanup(h);
}

}  // namespace
}  // namespace orvane::testing
