/*
 * Lets a desktop client obtain a token through a sign-in approved in a browser. A random request
 * id leads to one shared record in signIns, and the four endpoints act on that record's state
 * while holding stateLock. The page shows a form for a pending record, approval notes the account
 * in it, and the client's next poll trades it for a token. The state moves from pending to
 * approved to used, or ends in expired, and no code here leads back to pending.
 */
#include "localhub/HubServerDetail.h"

namespace qv::localhub
{
using namespace hubdetail;

HttpReply HubServer::desktopAuthStart()
{
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto rid = juce::String (randomHex (16));
    auto signIn = std::make_shared<DesktopSignIn>();
    signIn->createdMs = juce::Time::currentTimeMillis();
    // The same id travels to the client here, to the page as its rid parameter, and back in the
    // form's hidden field, so it is the one link between client and browser.
    signIns[rid] = signIn;
    return jsonReply (200, object ({{"requestId", rid}, {"message", "Open the sign-in page to continue"}}));
}

HttpReply HubServer::desktopAuthPoll (const std::string& body)
{
    const auto rid = parseJson (body).getProperty ("requestId", {}).toString();
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto it = signIns.find (rid);

    // A body that is not JSON, or lacks requestId, yields an empty id and ends here as well.
    if (rid.isEmpty() || it == signIns.end())
        return errorReply (404, "NOT_FOUND", "Unknown or expired sign-in request");

    // A reference into the stored record, so the state changes below are still there at the next
    // poll.
    auto& signIn = *it->second;

    // Age counts only while the request is pending: at 600000 ms after the start it still is, at
    // 600001 ms it becomes expired. An approved record skips this test.
    if (signIn.state == "pending" && juce::Time::currentTimeMillis() - signIn.createdMs > signInLifetimeMs)
        signIn.state = "expired";

    if (signIn.state == "pending")
        return jsonReply (202, object ({{"status", "pending"}}));

    if (signIn.state == "approved")
    {
        if (auto* account = findAccountLocked (signIn.userId))
        {
            // Marked under the same lock that saw it approved, so two polls arriving together
            // cannot both collect a token; the second gets 404 with the code USED.
            signIn.state = "used";
            return jsonReply (200, object ({{"token", juce::String (issueTokenLocked (*account))}}));
        }

        // Reached when the approving account can no longer be found. The record is closed, and the
        // reply below then carries EXPIRED.
        signIn.state = "expired";
    }

    return errorReply (404, signIn.state == "used" ? "USED" : "EXPIRED", "This sign-in request is over");
}

namespace
{
// Builds the form for the first showing, with an empty problem and so no alert, and again after a
// failed attempt. Both inserted texts pass through htmlEscape because they land inside markup, the
// id even within a quoted attribute.
std::string signInForm (const juce::String& rid, const juce::String& problem)
{
    return "<h1>Sign in to Corvane</h1>" +
           (problem.isNotEmpty() ? "<p role=\"alert\">" + htmlEscape (problem) + "</p>" : std::string()) +
           "<p>Approve the sign-in request of the desktop app.</p>"
           "<form method=\"post\" action=\"/api/desktop-auth/approve\">"
           "<input type=\"hidden\" name=\"rid\" value=\"" +
           htmlEscape (rid) +
           "\">"
           "<label>E-mail<input type=\"email\" name=\"email\" autocomplete=\"username\"></label>"
           "<label>Password<input type=\"password\" name=\"password\" autocomplete=\"current-password\"></label>"
           "<button type=\"submit\" id=\"approve\">Approve</button></form>";
}
} // namespace

HttpReply HubServer::desktopAuthPage (const httplib::Request& request)
{
    const auto rid = textFromPeer (param (request, "rid"));
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto it = signIns.find (rid);

    // The missing record must be tested first, since the other two conditions dereference it.
    // Expiry is only computed here; writing it into the state is left to the poll.
    if (it == signIns.end() || it->second->state != "pending" ||
        juce::Time::currentTimeMillis() - it->second->createdMs > signInLifetimeMs)
        return htmlReply (404, "Sign-in",
                          "<h1>This sign-in link has expired</h1><p>Start the sign-in again from the app.</p>");

    return htmlReply (200, "Sign in", signInForm (rid, {}));
}

HttpReply HubServer::desktopAuthApprove (const std::string& body)
{
    const auto form = parseForm (body);
    // A field absent from the form reads as empty text, so the checks below need no separate case
    // for it.
    const auto field = [&form] (const char* name)
    {
        const auto it = form.find (name);
        return it == form.end() ? std::string() : it->second;
    };

    const auto rid = textFromPeer (field ("rid"));
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto it = signIns.find (rid);

    // A form submitted again after success stops here, so the account noted by the first approval
    // is not replaced.
    if (it == signIns.end() || it->second->state != "pending")
        return htmlReply (404, "Sign-in",
                          "<h1>This sign-in link has expired</h1><p>Start the sign-in again from the app.</p>");

    // Whatever else the lookup accepts, the comparison with the account's e-mail below, which
    // ignores case, decides whether the entry counts.
    auto* account = findAccountLocked (textFromPeer (field ("email")).trim());

    // An account that signs in through an outside provider has no password here; its e-mail is enough.
    if (account == nullptr || account->email.compareIgnoreCase (textFromPeer (field ("email")).trim()) != 0 ||
        !(account->socialOnly || account->password.matches (field ("password"))))
        return htmlReply (401, "Sign in", signInForm (rid, "Incorrect email or password"));

    // Only the account's id is kept; the token is issued by the poll that finds this state. A
    // refused attempt returns before this point and leaves the request pending, so the form can be
    // sent again with the same id.
    it->second->state = "approved";
    it->second->userId = account->id;
    return htmlReply (200, "Signed in", "<h1>You are signed in</h1><p>You can return to the app.</p>");
}

} // namespace qv::localhub
