/*
 * Turns a connection error into a cause and into words for the operator. of() scans the error's
 * codes in order and stops at the first it recognises; reasonName() and explanation() then map
 * that cause to a report name and a French sentence. The server's text is kept apart in
 * serverText.
 */
#include "ConnectionFailure.h"

#include "FbError.h"

#include <firebird/Interface.h>

ConnectionFailure ConnectionFailure::of(const FbError& error)
{
    ConnectionFailure failure;
    // simplified() turns line breaks into single spaces, so "a\n-b" becomes "a -b".
    failure.serverText = error.text().simplified();
    if (!error.isDatabaseError()) {
        failure.cause = Cause::Other;   // no client library, or not a Firebird 3 one
        return failure;
    }
    // The first code that tells the cause wins: a refused login often comes with others.
    for (intptr_t code : error.errorCodes()) {
        // Position in the list decides, not the order of these cases: isc_io_error followed by
        // isc_login gives DatabaseMissing, and the reverse gives Credentials. Codes without a case
        // are passed over.
        switch (code) {
        case isc_login:
        case isc_psw_db_error:
            failure.cause = Cause::Credentials;
            return failure;
        case isc_wirecrypt_incompatible:
        case isc_miss_wirecrypt:
        case isc_wirecrypt_key:
        case isc_wirecrypt_plugin:
            failure.cause = Cause::EncryptionRequired;
            return failure;
        case isc_network_error:
        case isc_net_connect_err:
        case isc_net_lookup_err:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_conn_lost:
            failure.cause = Cause::Unreachable;
            return failure;
        case isc_io_error:
        case isc_io_open_err:
        case isc_bad_db_format:
            failure.cause = Cause::DatabaseMissing;
            return failure;
        default:
            break;
        }
    }
    failure.cause = Cause::Other;
    return failure;
}

QString ConnectionFailure::reasonName(Cause cause)
{
    switch (cause) {
    case Cause::None: return QString();
    case Cause::Credentials: return QStringLiteral("credentials");
    case Cause::DatabaseMissing: return QStringLiteral("database missing");
    case Cause::Unreachable: return QStringLiteral("server unreachable");
    case Cause::EncryptionRequired: return QStringLiteral("encryption required");
    case Cause::Other: return QStringLiteral("other");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new cause is left out.
    return QStringLiteral("other");
}

QString ConnectionFailure::explanation(const QString& database, const QString& server) const
{
    switch (cause) {
    case Cause::None: return QString();
    case Cause::Credentials:
        return QStringLiteral("le serveur %1 refuse l'administrateur SYSDBA avec chacun des mots de passe de "
                              "sqlrunner.ini")
            .arg(server);
    case Cause::DatabaseMissing:
        // Both values go in a single arg() call: with chained calls, a "%2" inside the database
        // name would be taken for the server's place.
        return QStringLiteral("la base %1 est introuvable sur le serveur %2 (nom, alias ou chemin à vérifier)")
            .arg(database, server);
    case Cause::Unreachable:
        return QStringLiteral("le serveur %1 ne répond pas (arrêté, adresse ou port faux, pare-feu)").arg(server);
    case Cause::EncryptionRequired:
        return QStringLiteral("le serveur %1 exige un chiffrement des échanges que ce client n'accepte pas "
                              "(WireCrypt)")
            .arg(server);
    case Cause::Other: return QStringLiteral("connexion refusée par %1").arg(server);
    }
    return QString();
}
