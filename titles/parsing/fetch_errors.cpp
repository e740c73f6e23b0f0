#include "titles/parsing/fetch_errors.h"

#include <array>
#include <utility>

namespace ferncrest::titles {
namespace {

struct MessagePair {
    std::string_view zh;
    std::string_view en;
};

// In the order of FetchFailure.
constexpr std::array<MessagePair, 25> kMessages = {{
    {"网址过长，请手动填写标题", "The URL is too long to fetch. Enter the title manually."},
    {"请输入有效的 http/https 网址", "Enter a valid HTTP/HTTPS URL."},
    {"仅支持不含登录凭据的 http/https 网址",
     "Only HTTP/HTTPS URLs without login credentials are supported."},
    {"网址缺少主机名称", "The URL has no hostname."},
    {"网址端口无效", "The URL port is invalid."},
    {"仅自动获取公网网页标题，其他网址可手动填写",
     "Only public web page titles are fetched automatically. Enter other titles manually."},
    {"获取标题超时，可手动填写", "Fetching the title timed out. Enter it manually."},
    {"无法建立网页域名解析请求", "The website DNS request could not be created."},
    {"无法解析网页域名，可手动填写标题",
     "The website domain could not be resolved. Enter the title manually."},
    {"网页域名解析服务不可用，可手动填写标题",
     "The website DNS service is unavailable. Enter the title manually."},
    {"网页域名解析结果格式无效", "The website DNS response format is invalid."},
    {"读取域名解析结果失败", "The website DNS response could not be read."},
    {"网页域名解析结果过大", "The website DNS response is too large."},
    {"网页域名解析失败，可手动填写标题",
     "The website DNS lookup failed. Enter the title manually."},
    {"网页域名解析结果无效", "The website DNS response is invalid."},
    {"网页域名解析结果过多", "The website DNS response contains too many addresses."},
    {"无法建立网页请求，可手动填写标题",
     "The web request could not be created. Enter the title manually."},
    {"无法获取网页，可手动填写标题",
     "The web page could not be fetched. Enter the title manually."},
    {"网页跳转过多，可手动填写标题",
     "The website redirected too many times. Enter the title manually."},
    {"网页跳转地址无效，可手动填写标题",
     "The website redirect URL is invalid. Enter the title manually."},
    {"网页没有返回可用内容，可手动填写标题",
     "The website returned no usable content. Enter the title manually."},
    {"该网址不是 HTML 网页，可手动填写标题",
     "This URL is not an HTML page. Enter the title manually."},
    {"网页内容过大，可手动填写标题", "The web page is too large. Enter the title manually."},
    {"读取网页失败，可手动填写标题", "The web page could not be read. Enter the title manually."},
    {"该网页编码暂不支持，可手动填写标题",
     "This page encoding is not supported. Enter the title manually."},
}};
static_assert(kMessages.size() == static_cast<std::size_t>(FetchFailure::encoding) + 1);

}  // namespace

core::AppError fetch_error(FetchFailure failure) {
    const MessagePair& pair = kMessages[static_cast<std::size_t>(failure)];
    return core::AppError::make(kFetchErrorCode, pair.zh, pair.en);
}

}  // namespace ferncrest::titles
