#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/account/history/sqlite_database.h"
#include "app/providers/provider_container.h"

namespace vx {

// The local player-analysis history ("veltrix_ai.db" in the documents folder), created or upgraded
// to schema version 4 when first used and kept open for the process. UI thread only.
class AiHistoryDb {
public:
    static constexpr int kSchemaVersion = 4;
    static constexpr const char* kFileName = "veltrix_ai.db";

    // The documents folder, none when the platform has none.
    using DocumentsFolder = std::function<std::optional<std::string>()>;

    explicit AiHistoryDb(DocumentsFolder documentsFolder = systemDocumentsFolder());

    static DocumentsFolder systemDocumentsFolder();

    // Empties the five tables, one after the other. Fails when the database cannot be opened (the
    // next call tries again) or a deletion fails (the tables before it stay emptied).
    QCoro::Task<> clear();

private:
    SqliteDatabase& _ensure();

    DocumentsFolder _documentsFolder;
    std::optional<SqliteDatabase> _database;
};

extern const Provider<std::shared_ptr<AiHistoryDb>> aiHistoryDbProvider;

}  // namespace vx
