#include "FbClient.h"
#include "SharedLibrary.h"

#include <cstdlib>
#include <map>
#include <mutex>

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

FbError FbClient::errorOf(Status& status) const
{
    const ISC_STATUS* vector = status.raw()->getErrors();
    char text[2048] = {};
    m_util->formatStatus(text, sizeof text - 1, status.raw());
    return FbError(FbError::Kind::Database, text, static_cast<int>(m_sqlcode(vector)), errorCodesOf(vector));
}
