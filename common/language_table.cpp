#include "common/language_table.h"

#include <sqlite3.h>

#include <memory>
#include <system_error>

namespace qv {

// Text 109 holds eight blanks between its words; text 80 is written with the
// Cyrillic letters О and К, texts 74, 114 and 155 with the Latin O and K, as
// the consoles have always shown them.
const std::array<std::string_view, kLanguageTextCount> kBuiltInTexts = {
    "ПО для",  // 0
    "УСТРОЙСТВА/ЛИНИИ",  // 1
    "ОБЩИЕ ПАРАМЕТРЫ",  // 2
    "ПОЛЬЗОВАТЕЛИ",  // 3
    "ЗАПИСИ:",  // 4
    "НОВЫЙ ЗАПРОС",  // 5
    "ОТКРЫТЫЙ",  // 6
    "ИНСТРУКЦИЯ",  // 7
    "О ПРОГРАММЕ",  // 8
    "ЯЗЫК:",  // 9
    "ON-LINE",  // 10
    "ИМЯ ЛИНИИ",  // 11
    "ПОРТ",  // 12
    "T/P",  // 13
    "EXT",  // 14
    "НАБР./ВХ. НОМЕР",  // 15
    "НАСТРОЙКИ УСТРОЙСТВ",  // 16
    "вкл",  // 17
    "выкл",  // 18
    "T",  // 19
    "P",  // 20
    "Исх.:",  // 21
    "Вх.:",  // 22
    "СЕР. НОМЕР",  // 23
    "ОТКЛЮЧЕНО",  // 24
    "ПОДКЛЮЧЕНО",  // 25
    "Синхронизация:",  // 26
    "Да",  // 27
    "Нет",  // 28
    "МСК1:",  // 29
    "МСК2:",  // 30
    "АВТООПРЕДЕЛЕНИЕ МСК",  // 31
    "СОХРАНИТЬ МСК",  // 32
    "Правильность данных:",  // 33
    "УДАЛИТЬ",  // 34
    "Запуск модуля записи при старте системы",  // 35
    "Запуск Quorvox Console вместе с Quorvox Launcher",  // 36
    "Отображение ярлыка в трее при работе модуля записи",  // 37
    "Формат файлов для ZM устройств",  // 38
    "Формат файлов для ZS, ZK и ZWN устройств",  // 39
    "Путь хранения файлов",  // 40
    "Комментарий",  // 41
    "Одна минута записи будет занимать",  // 42
    "Нет определения номеров",  // 43
    "Анализировать данные из линии",  // 44
    "CTI",  // 45
    "Экспорт данных из базы даных Tolvamir",  // 46
    "Синхронизация для",  // 47
    "по",  // 48
    "Путь к БД Tolvamir",  // 49
    "Записывать все звонки кроме внутренних номеров",  // 50
    "Никаких звонков не записывать кроме внутренних номеров",  // 51
    "Скрывать в отчетах внутренние номера",  // 52
    "Переведенному звонку соответствует отдельный файл",  // 53
    "- Записывать звонки с длительностью больше, чем (сек)",  // 54
    "- Количество дней, по истечению которых, запись удаляется (0 - не удаляется)",  // 55
    "- Предельный объём папки со звонками (в процентах от ёмкости диска)",  // 56
    "Сохранить",  // 57
    "ИМЯ",  // 58
    "СТАТУС",  // 59
    "ON-LINE",  // 60
    "РАЗРЕШЁННЫЕ ЛИНИИ",  // 61
    "ИЗМЕНЕНИЕ НАСТРОЕК",  // 62
    "УДАЛЕНИЕ ЗАПИСЕЙ",  // 63
    "ОПИСАНИЕ",  // 64
    "Имя пользователя:",  // 65
    "Пароль:",  // 66
    "Сменить",  // 67
    "Активен",  // 68
    "Разрешить онлайн прослушивание",  // 69
    "Разрешить изменять настройки",  // 70
    "Разрешить удалять записи",  // 71
    "Список разрешённых внутренних номеров:",  // 72
    "Описание пользователя:",  // 73
    "OK",  // 74
    "Отмена",  // 75
    "С:",  // 76
    "По:",  // 77
    "По линиям",  // 78
    "По внутренним номерам",  // 79
    "ОК",  // 80
    "Отмена",  // 81
    "Добавить",  // 82
    "Удалить",  // 83
    "Изменить",  // 84
    "НАЗВАНИЕ ЛИНИИ",  // 85
    "ДАТА",  // 86
    "ВРЕМЯ",  // 87
    "ДЛИТЕЛЬНОСТЬ",  // 88
    "ВН. НОМЕР",  // 89
    "НАБРАННЫЙ НОМЕР",  // 90
    "ОПРЕД. НОМЕР",  // 91
    "КОММЕНТАРИЙ",  // 92
    "О программе",  // 93
    "Internet:",  // 94
    "E-mail:",  // 95
    "Прослушать",  // 96
    "Прослушать с помощью…",  // 97
    "Найти…",  // 98
    "Удалить",  // 99
    "Сохранить как…",  // 100
    "Запретить автоудаление",  // 101
    "Подключение к серверу",  // 102
    "Имя пользователя",  // 103
    "Пароль пользователя",  // 104
    "IP адрес или имя сервера:",  // 105
    "Подключиться",  // 106
    "Записей",  // 107
    "работы с системами записи",  // 108
    "телефонных        разговоров",  // 109
    "Изменение пароля",  // 110
    "Старый пароль",  // 111
    "Новый пароль",  // 112
    "Подтверждение пароля",  // 113
    "OK",  // 114
    "Отмена",  // 115
    "Поиск записей",  // 116
    "Параметры пользователя",  // 117
    "Активен",  // 118
    "Не активен",  // 119
    "Да",  // 120
    "Нет",  // 121
    "Да",  // 122
    "Нет",  // 123
    "Да",  // 124
    "Нет",  // 125
    "Ошибка сохранения файла!",  // 126
    "Подождите…",  // 127
    "Вы действительно хотите удалить выбранную запись?",  // 128
    "Подтверждение удаления записи",  // 129
    "Вы действительно хотите удалить все выбранные записи?",  // 130
    "Подтверждение удаления записей",  // 131
    "Нет данных",  // 132
    "Введите имена линий!",  // 133
    "Ошибка ввода данных!",  // 134
    "Вы действительно хотите удалить устройство из конфигурации?",  // 135
    "Подтверждение удаления устройства",  // 136
    "Выберите каталог",  // 137
    "Невозможно создать папку!",  // 138
    "Выберите каталог",  // 139
    "Изменение этого параметра невозможно из удалённой версии!",  // 140
    "Не удайтся найти",  // 141
    "Неправильный старый пароль!",  // 142
    "Пароль неподтверждён!",  // 143
    "Неправильное имя или пароль!",  // 144
    "Ошибка соединения.",  // 145
    "Такое имя пользователя уже существует!",  // 146
    "Введите имя пользователя.",  // 147
    "Логирование",  // 148
    "Запись в БД",  // 149
    "Путь к БД",  // 150
    "Экспорт в Excel…",  // 151
    "ОТЧЕТЫ",  // 152
    "Отчет по Ext",  // 153
    "Отчет по CO",  // 154
    "OK",  // 155
    "Отмена",  // 156
    "Вх.",  // 157
    "Длительность",  // 158
    "Исх.",  // 159
    "Длительность",  // 160
    "Все",  // 161
    "Длительность",  // 162
    "Отчет",  // 163
    "Загрузка…",  // 164
    "Прослушать",  // 165
    "Ошибка",  // 166
    "отчет за",  // 167
};

namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string Why(const std::filesystem::path& file, sqlite3* db, const char* what) {
    return file.string() + ": " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

Result<Db> Open(const std::filesystem::path& file, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) return Fail(Why(file, raw, "cannot open"));
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

Status Fill(const std::filesystem::path& file, sqlite3* db) {
    const std::string create = "CREATE TABLE " + std::string(kLanguageTableName) +
                               " (\"Index\" INTEGER PRIMARY KEY, \"" + std::string(kBuiltInLanguageName) + "\" TEXT)";
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(Why(file, db, "cannot create the table"));
    const std::string insert = "INSERT INTO " + std::string(kLanguageTableName) + " VALUES (?1, ?2)";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return Fail(Why(file, db, "cannot prepare the insert"));
    Statement statement(raw);
    for (std::size_t i = 0; i < kBuiltInTexts.size(); ++i) {
        sqlite3_bind_int(raw, 1, static_cast<int>(i));
        sqlite3_bind_text(raw, 2, kBuiltInTexts[i].data(), static_cast<int>(kBuiltInTexts[i].size()), SQLITE_STATIC);
        if (sqlite3_step(raw) != SQLITE_DONE) return Fail(Why(file, db, "cannot insert a text"));
        sqlite3_reset(raw);
    }
    statement.reset();
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(Why(file, db, "cannot commit"));
    return {};
}

}  // namespace

Status CreateLanguageDb(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return Fail(file.string() + " exists already");
    auto db = Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) return tl::unexpected(db.error());
    if (auto filled = Fill(file, db->get()); !filled) {
        db->reset();
        std::filesystem::remove(file, ec);
        return filled;
    }
    return {};
}

Result<LanguageTable> ReadLanguageTable(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return Fail(file.string() + ": no such file");
    auto db = Open(file, SQLITE_OPEN_READONLY);
    if (!db) return tl::unexpected(db.error());
    // [Index] in brackets: SQLite would take a double-quoted name that is no
    // column for a text constant and sort by nothing.
    const std::string select = "SELECT * FROM " + std::string(kLanguageTableName) + " ORDER BY [Index]";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db->get(), select.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return Fail(Why(file, db->get(), "cannot read the language table"));
    Statement statement(raw);
    LanguageTable table;
    const int columns = sqlite3_column_count(raw);
    for (int c = 1; c < columns; ++c) {
        const char* name = sqlite3_column_name(raw, c);
        table.names.emplace_back(name ? name : "");
    }
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return Fail(Why(file, db->get(), "cannot read a row"));
        for (int c = 1; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            table.texts.emplace_back(text ? std::string(text, std::size_t(sqlite3_column_bytes(raw, c))) : std::string());
        }
    }
    return table;
}

}  // namespace qv
