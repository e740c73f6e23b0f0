// Owning handles for libcurl's easy and multi handles and header lists.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace ferncrest::net::detail {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// A curl_slist that frees itself.
class CurlList {
  public:
    // False when curl could not allocate the entry (the list is then unchanged).
    bool append(const std::string& entry) {
        curl_slist* grown = curl_slist_append(list_.get(), entry.c_str());
        if (grown == nullptr) {
            return false;
        }
        static_cast<void>(list_.release());
        list_.reset(grown);
        return true;
    }
    curl_slist* get() const { return list_.get(); }

  private:
    std::unique_ptr<curl_slist, CurlSlistDeleter> list_;
};

// Makes sure curl_global_init ran once before the first handle is made.
void ensure_curl_initialised();

}  // namespace ferncrest::net::detail
