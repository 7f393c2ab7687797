#include "FbClient.h"
#include "SharedLibrary.h"
#include "ServerErrorTexts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

using namespace Firebird;

namespace {

std::mutex& cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, std::shared_ptr<FbClient>>& cache()
{
    static std::map<QString, std::shared_ptr<FbClient>> loaded;
    return loaded;
}

// The Firebird error codes of a status vector (isc_arg_gds entries), warnings excluded.
std::vector<intptr_t> errorCodesOf(const ISC_STATUS* vector)
{
    std::vector<intptr_t> codes;
    if (!vector)
        return codes;
    for (const ISC_STATUS* p = vector; *p != isc_arg_end;) {
        const ISC_STATUS type = *p++;
        if (type == isc_arg_warning)
            break;
        if (type == isc_arg_gds)
            codes.push_back(static_cast<intptr_t>(*p));
        p += (type == isc_arg_cstring) ? 2 : 1;
    }
    return codes;
}

// At the process's normal end, the loaded client libraries stop their own threads and close
// what is still attached, before the exit handlers registered earlier (a sanitizer's leak
// check among them) look at the process's threads.
void shutDownLoadedClients()
{
    std::lock_guard lock(cacheMutex());
    for (const auto& [path, client] : cache()) {
        FbClient::Status status(*client);
        client->provider()->shutdown(&status, 3000, fb_shutrsn_app_stopped);
    }
}

} // namespace

std::shared_ptr<FbClient> FbClient::load(const QString& path)
{
    std::lock_guard lock(cacheMutex());
    auto found = cache().find(path);
    if (found != cache().end())
        return found->second;

    // Kept loaded for the process: the library's own threads and plugins outlive our objects.
    std::string reason;
    void* handle = SharedLibrary::open(path, reason);
    if (!handle) {
        throw FbError(FbError::Kind::Library,
                      "cannot load the client library " + path.toStdString() + (!reason.empty() ? ": " + reason : ""));
    }
    auto masterFn = reinterpret_cast<MasterFn>(SharedLibrary::symbol(handle, "fb_get_master_interface"));
    auto sqlcodeFn = reinterpret_cast<SqlcodeFn>(SharedLibrary::symbol(handle, "isc_sqlcode"));
    if (!masterFn || !sqlcodeFn) {
        SharedLibrary::close(handle);
        throw FbError(FbError::Kind::Library, "not a Firebird 3 client library: " + path.toStdString());
    }
    std::shared_ptr<FbClient> client(new FbClient(path, masterFn, sqlcodeFn));
    client->m_loadedFrom = SharedLibrary::fileOf(handle, "fb_get_master_interface");
    if (client->m_loadedFrom.isEmpty())
        client->m_loadedFrom = path;
    if (cache().empty())
        std::atexit(shutDownLoadedClients);
    cache().emplace(path, client);
    return client;
}

FbClient::FbClient(QString path, MasterFn masterFn, SqlcodeFn sqlcodeFn)
    : m_path(std::move(path))
    , m_master(masterFn())
    , m_util(m_master->getUtilInterface())
    , m_provider(m_master->getDispatcher())
    , m_sqlcode(sqlcodeFn)
{
}

void FbClient::check(Status& status) const
{
    if (status.failed())
        throw errorOf(status);
}

std::vector<unsigned char> FbClient::buildXpb(unsigned kind,
                                              std::initializer_list<std::pair<unsigned char, std::string>> items) const
{
    Status status(*this);
    FbRef<IXpbBuilder> builder(m_util->getXpbBuilder(&status, kind, nullptr, 0));
    check(status);
    for (const auto& [tag, value] : items) {
        builder->insertString(&status, tag, value.c_str());
        check(status);
    }
    const unsigned length = builder->getBufferLength(&status);
    check(status);
    const unsigned char* buffer = builder->getBuffer(&status);
    check(status);
    return std::vector<unsigned char>(buffer, buffer + length);
}

void FbClient::appendConnectTimeout(std::vector<unsigned char>& block, int seconds)
{
    // Tag, length 4, then the value as a little-endian 32-bit integer, as in both block kinds.
    const auto value = static_cast<uint32_t>(seconds);
    block.push_back(static_cast<unsigned char>(isc_dpb_connect_timeout));
    block.push_back(4);
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(static_cast<unsigned char>((value >> shift) & 0xFFu));
}

namespace {

constexpr std::string_view kUnknown = "unknown ISC error";

// The arguments of the message that starts at p (isc_arg_gds, code), as text; end: where the
// next message starts.
std::vector<std::string> argumentsOf(const ISC_STATUS* p, const ISC_STATUS*& end)
{
    std::vector<std::string> arguments;
    p += 2;
    for (;;) {
        switch (*p) {
        case isc_arg_string:
            arguments.emplace_back(reinterpret_cast<const char*>(p[1]));
            p += 2;
            continue;
        case isc_arg_cstring:
            arguments.emplace_back(reinterpret_cast<const char*>(p[2]), size_t(p[1]));
            p += 3;
            continue;
        case isc_arg_number:
            arguments.push_back(std::to_string(long(p[1])));
            p += 2;
            continue;
        default:
            end = p;
            return arguments;
        }
    }
}

// The table's text with the arguments in place of @1, @2...; arguments it has no place for follow it.
std::string withArguments(const char* text, const std::vector<std::string>& arguments)
{
    std::string out;
    std::vector<bool> used(arguments.size());
    for (const char* c = text; *c; ++c) {
        if (*c == '@' && c[1] >= '1' && c[1] <= '9' && size_t(c[1] - '1') < arguments.size()) {
            const size_t index = size_t(c[1] - '1');
            out += arguments[index];
            used[index] = true;
            ++c;
        } else {
            out += *c;
        }
    }
    std::string rest;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!used[i])
            rest += (rest.empty() ? "" : ", ") + arguments[i];
    }
    if (!rest.empty())
        out += " (" + rest + ")";
    return out;
}

} // namespace

std::string FbClient::messageOf(const ISC_STATUS* begin, const ISC_STATUS* end) const
{
    std::vector<intptr_t> alone(begin, end);
    alone.push_back(isc_arg_end);
    Status one(*this);
    one.raw()->setErrors2(unsigned(alone.size()), alone.data());
    char text[2048] = {};
    m_util->formatStatus(text, sizeof text - 1, one.raw());
    return text;
}

std::string FbClient::textOf(const ISC_STATUS* vector, IStatus* status) const
{
    char text[2048] = {};
    m_util->formatStatus(text, sizeof text - 1, status);
    if (!vector || !std::strstr(text, kUnknown.data()))
        return text;
    // A code this library cannot name (one a later server added): each message formatted on its
    // own, the unknown ones with the table's text, their number and their arguments.
    std::string out;
    for (const ISC_STATUS* p = vector; *p != isc_arg_end;) {
        if (*p != isc_arg_gds) {
            // A message of its own (isc_arg_interpreted) or the SQLSTATE: as the library says it.
            const ISC_STATUS* next = p + 2;
            while (*next != isc_arg_end && *next != isc_arg_gds)
                next += (*next == isc_arg_cstring) ? 3 : 2;
            const std::string message = messageOf(p, next);
            if (!message.empty())
                out += (out.empty() ? "" : "\n-") + message;
            p = next;
            continue;
        }
        const ISC_STATUS code = p[1];
        const ISC_STATUS* next = nullptr;
        const std::vector<std::string> arguments = argumentsOf(p, next);
        std::string message = messageOf(p, next);
        if (message.compare(0, kUnknown.size(), kUnknown) == 0) {
            const char* known = ServerErrorTexts::textOf(code);
            message = known ? withArguments(known, arguments) + " (error " + std::to_string(long(code)) + ")"
                            : std::string(kUnknown) + " " + std::to_string(long(code))
                                  + withArguments("", arguments);
        }
        out += (out.empty() ? "" : "\n-") + message;
        p = next;
    }
    return out;
}

FbError FbClient::errorOf(Status& status) const
{
    const ISC_STATUS* vector = status.raw()->getErrors();
    return FbError(FbError::Kind::Database, textOf(vector, status.raw()), static_cast<int>(m_sqlcode(vector)),
                   errorCodesOf(vector));
}

std::optional<FbError> FbClient::sessionResetWarning(Status& status) const
{
    if (!(status.getState() & IStatus::STATE_WARNINGS))
        return std::nullopt;
    const ISC_STATUS* warnings = status.raw()->getWarnings();
    // The warnings' codes: each marked isc_arg_gds, the first one isc_arg_warning in some forms.
    std::vector<intptr_t> codes;
    for (const ISC_STATUS* p = warnings; p && *p != isc_arg_end; p += (*p == isc_arg_cstring) ? 3 : 2) {
        if (*p == isc_arg_gds || *p == isc_arg_warning)
            codes.push_back(static_cast<intptr_t>(p[1]));
    }
    if (std::find(codes.begin(), codes.end(), ServerErrorTexts::kSessionResetRollback) == codes.end())
        return std::nullopt;
    Status copy(*this);
    copy.raw()->setErrors(warnings);
    return FbError(FbError::Kind::Database, textOf(warnings, copy.raw()), static_cast<int>(m_sqlcode(warnings)),
                   std::move(codes));
}
