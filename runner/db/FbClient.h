#pragma once

#include "FbError.h"
#include "FbRef.h"

#include <firebird/Interface.h>

#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The Firebird client library, loaded at run time from a path or bare file name.
// One library stays loaded per path for the whole process; it is never unloaded.
class FbClient {
public:
    // Loads (once) the library and its entry points; throws FbError (Kind::Library) when the
    // file cannot be loaded or lacks fb_get_master_interface / isc_sqlcode.
    static std::shared_ptr<FbClient> load(const QString& path);

    const QString& path() const { return m_path; }
    // The file the library was loaded from (a bare name resolved by the system's search);
    // the path as given when the system cannot tell.
    const QString& loadedFrom() const { return m_loadedFrom; }
    Firebird::IMaster* master() const { return m_master; }
    Firebird::IUtil* util() const { return m_util; }
    Firebird::IProvider* provider() const { return m_provider; }

    // The status of one or more calls, passed as &status; the object behind it is disposed
    // with the Status.
    class Status : public Firebird::CheckStatusWrapper {
    public:
        explicit Status(const FbClient& client) : CheckStatusWrapper(client.master()->getStatus()) {}
        ~Status() { status->dispose(); }
        Status(const Status&) = delete;
        Status& operator=(const Status&) = delete;

        bool failed() const { return (getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
        Firebird::IStatus* raw() const { return status; }
    };

    // Throws the status's error as FbError (Kind::Database) when the last call failed.
    void check(Status& status) const;

    // A parameter block of the kind (IXpbBuilder::DPB, SPB_ATTACH, ...) holding string items.
    std::vector<unsigned char> buildXpb(unsigned kind,
                                        std::initializer_list<std::pair<unsigned char, std::string>> items) const;

    // Runs a call that ends the object behind ref when it succeeds (close, free, detach). The
    // reference goes either way; a failure is thrown as FbError.
    template <class T, class Call>
    void finish(FbRef<T>& ref, Call call) const
    {
        Status status(*this);
        call(ref.get(), &status);
        if (status.failed()) {
            ref.reset();
            throw errorOf(status);
        }
        ref.forget();
    }
    // Adds isc_dpb_connect_timeout (the same tag in a services-manager block) to a parameter
    // block built by buildXpb, so that a server that never answers fails the attempt in time.
    static void appendConnectTimeout(std::vector<unsigned char>& block, int seconds);

    // The database error the status holds: formatted text, SQL code, error codes. A code the
    // library cannot name reads with its number, its arguments and, for the codes later servers
    // added, their text (ServerErrorTexts).
    FbError errorOf(Status& status) const;
    // The warning of a call that succeeded when it says the server rolled back the transaction
    // (ALTER SESSION RESET): work lost, which must not read as a success.
    std::optional<FbError> sessionResetWarning(Status& status) const;

private:
    using MasterFn = Firebird::IMaster* (*)();
    using SqlcodeFn = ISC_LONG (*)(const ISC_STATUS*);

    FbClient(QString path, MasterFn masterFn, SqlcodeFn sqlcodeFn);
    // The text of a status vector (errors, or warnings) held by status.
    std::string textOf(const ISC_STATUS* vector, Firebird::IStatus* status) const;
    // One message of a status vector, [begin, end), as the library formats it.
    std::string messageOf(const ISC_STATUS* begin, const ISC_STATUS* end) const;

    QString m_path;
    QString m_loadedFrom;
    Firebird::IMaster* m_master;
    Firebird::IUtil* m_util;
    Firebird::IProvider* m_provider;
    SqlcodeFn m_sqlcode;
};
