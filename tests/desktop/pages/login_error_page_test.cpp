// A proxy in front of the service answers the sign-in with its own error
// page (a 502 while the service is down): the login page shows the label and
// the HTTP status, not the page's markup.
#include "pages_fixture.hpp"

namespace orvane::testing::pages {
namespace {

TEST_F(PagesTest, AProxysErrorPageIsShownByItsStatusOnTheLoginPage) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(reach_login_page());
    rest.script("POST", "/api/auth/login",
                {502,
                 "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                 "<center><h1>502 Bad Gateway</h1></center>\r\n</body>\r\n</html>\r\n",
                 {{"Content-Type", "text/html"}}});
    ASSERT_TRUE(type("#email", email));
    ASSERT_TRUE(type("#password", password));
    ASSERT_TRUE(click("[data-submit]"));
    ASSERT_TRUE(program->wait_for("return !!document.querySelector('[data-login-error]');"))
        << page_text();
    EXPECT_EQ(
        program->execute("return document.querySelector('[data-login-error]').innerText.trim();"),
        "登录失败: 502 Bad Gateway");
    EXPECT_EQ(page_text().find("<html>"), std::string::npos) << page_text();
}

}  // namespace
}  // namespace orvane::testing::pages
