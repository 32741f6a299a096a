/*
 * Performs one blocking HTTP GET with libcurl and returns the status and body. A non-success
 * status is still a response; only a transport failure is an error. Request headers become a curl
 * list, redirects are followed over HTTP and HTTPS only, and connect and stall limits bound the
 * wait. has_header and status_text are small helpers for request headers and status lines.
 */
#include "corlith/update/http_client.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <filesystem>
#include <memory>
#include <mutex>

namespace corlith {
namespace {

// A connection that cannot be made in this time, or a transfer that moves less than one byte
// a second for this long, ends the request instead of hanging a check for ever.
constexpr long kConnectSeconds = 30;
constexpr long kStallSeconds = 60;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Appends all size*count bytes and reports them all taken, since a smaller count would make curl
// abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::vector<std::uint8_t>*>(user);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

// Where the system keeps its authorities one file per hash, the one or two that a server's
// chain needs are read when it is checked, instead of parsing the whole bundle beside them
// for every request. A system without such a folder keeps the bundle.
void trust_by_hash_where_possible(CURL* curl) {
  char* folder = nullptr;
  std::error_code error;
  if (curl_easy_getinfo(curl, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr &&
      std::filesystem::is_directory(folder, error)) {
    // With CAINFO cleared, curl verifies against CAPATH alone. A folder that is missing, or cannot
    // be checked, leaves the bundle in place.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  }
}

}  // namespace

bool has_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The match needs equal length and ignores case: "accept" matches "Accept" but not
    // "Accept-Encoding".
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

std::string status_text(long status) {
  struct Reason {
    long code;
    const char* text;
  };
  static const Reason reasons[] = {{200, "OK"},
                                   {201, "Created"},
                                   {202, "Accepted"},
                                   {204, "No Content"},
                                   {206, "Partial Content"},
                                   {301, "Moved Permanently"},
                                   {302, "Found"},
                                   {303, "See Other"},
                                   {304, "Not Modified"},
                                   {307, "Temporary Redirect"},
                                   {308, "Permanent Redirect"},
                                   {400, "Bad Request"},
                                   {401, "Unauthorized"},
                                   {403, "Forbidden"},
                                   {404, "Not Found"},
                                   {405, "Method Not Allowed"},
                                   {406, "Not Acceptable"},
                                   {408, "Request Timeout"},
                                   {409, "Conflict"},
                                   {410, "Gone"},
                                   {413, "Payload Too Large"},
                                   {416, "Range Not Satisfiable"},
                                   {429, "Too Many Requests"},
                                   {500, "Internal Server Error"},
                                   {501, "Not Implemented"},
                                   {502, "Bad Gateway"},
                                   {503, "Service Unavailable"},
                                   {504, "Gateway Timeout"}};
  for (const auto& r : reasons) {
    // 404 gives "404 Not Found", while a code outside the table, such as 418, gives "418".
    if (r.code == status) return std::to_string(status) + " " + r.text;
  }
  return std::to_string(status);
}

Result<HttpResponse> http_get(const HttpRequest& request) {
  static std::once_flag global_init;
  // curl_global_init is not thread-safe, so it runs only once across all callers.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("Failed to set up the HTTP client");
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name;
    line += ": ";
    line += value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return fail("Failed to set up the HTTP client");
    (void)headers.release();
    headers.reset(grown);
  }

  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // The list must stay alive until perform ends; headers lives to the end of the function.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // At most 10 redirects are followed before the request fails.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // The whole-request limit applies only when one is given. Without it, the connect and stall
  // limits alone bound the wait.
  if (request.timeout) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }
  if (request.proxy) curl_easy_setopt(c, CURLOPT_PROXY, request.proxy->c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  // The buffer must outlive curl_easy_perform, and curl fills it with detail when a call fails.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  trust_by_hash_where_possible(c);

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    std::string text = "error sending request for url (" + request.url + "): ";
    // Uses curl's own detail when it wrote any, else the generic text for the code.
    return fail(text + (error[0] ? error : curl_easy_strerror(code)));
  }
  // Any status, including 404 or 500, comes back as a response, and the caller judges it.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace corlith
