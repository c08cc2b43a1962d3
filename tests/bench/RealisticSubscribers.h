#pragma once
// Subscribers as an operator's list has them, for the benchmarks: every name a distinct
// Russian surname, first name and patronymic of typical length, every number a distinct
// eleven-digit one, comments of varied length (some empty). Record `index` of a list is
// always the same, so tables of any size are built alike.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelan::bench {

class RealisticSubscribers {
public:
    // Distinct names for the first Capacity() indexes.
    static constexpr std::uint64_t Capacity() {
        return std::uint64_t{kStems.size()} * kEndings.size() * kMale.size() * kFathers.size() * 2;
    }

    // "Фамилия Имя Отчество" of record `index`.
    static std::string Name(std::uint64_t index) {
        // A multiplier coprime to the capacity spreads neighbours over all the lists.
        std::uint64_t k = (index * 1000003) % Capacity();
        const bool female = k % 2;
        k /= 2;
        const std::size_t stem = k % kStems.size();
        k /= kStems.size();
        const std::size_t ending = k % kEndings.size();
        k /= kEndings.size();
        const std::size_t given = k % kMale.size();
        k /= kMale.size();
        const std::size_t father = k % kFathers.size();
        const Ending& e = kEndings[ending];
        return std::string(kStems[stem]) + (female ? e.female : e.male) + " " +
               (female ? kFemale[given] : kMale[given]) + " " + kFathers[father] +
               (female ? "на" : "ич");
    }

    // "89XXXXXXXXX", distinct for every index below a billion.
    static std::string Phone(std::uint64_t index) {
        const std::uint64_t n = (index * 7919 + 123456789) % 1000000000;
        std::string digits = std::to_string(n);
        return "89" + std::string(9 - digits.size(), '0') + digits;
    }

    // Empty for about a third of the list; otherwise one of several kinds of note.
    static std::string Comment(std::uint64_t index) {
        const std::uint64_t h = mix(index);
        const auto n = [&](std::uint64_t shift, std::uint64_t mod) {
            return std::to_string((h >> shift) % mod + 1);
        };
        switch (h % 9) {
        case 0:
        case 1:
        case 2:
            return "";
        case 3:
            return std::string(kDepartments[(h >> 8) % kDepartments.size()]) + ", каб. " +
                   n(20, 400);
        case 4:
            return "звонить после " + n(20, 12) + ":00";
        case 5:
            return "ул. " + std::string(kStreets[(h >> 8) % kStreets.size()]) + ", д. " +
                   n(20, 120) + ", кв. " + n(32, 300);
        case 6:
            return std::string(kDepartments[(h >> 8) % kDepartments.size()]);
        case 7:
            return "смена " + n(20, 4) + ", табельный " + n(32, 90000);
        default:
            return "резерв";
        }
    }

    // The fixed columns of record `index` (ID is index + 1), as the table stores them.
    static std::vector<std::string> Record(std::uint64_t index) {
        const std::uint64_t h = mix(index ^ 0x5bd1e995u);
        std::string window;
        if (h % 3 == 0)
            window = std::to_string(7 + h % 3) + ":00 - " + std::to_string(17 + (h >> 4) % 5) +
                     ":" + std::to_string(10 + (h >> 8) % 50);
        return {std::to_string(index + 1),
                Name(index),
                Phone(index),
                window,
                std::to_string(h % 33),
                Comment(index),
                std::to_string((h >> 12) % 4)};
    }

private:
    struct Ending {
        const char* male;
        const char* female;
    };
    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        return x ^ (x >> 33);
    }

    static constexpr std::array<const char*, 60> kStems = {
        "Иван",    "Петр",    "Сидор",    "Кузнец",  "Смирн",   "Поп",    "Волк",   "Зайц",
        "Орл",     "Бел",     "Соколь",   "Лебед",   "Козл",    "Новик",  "Морозь", "Павл",
        "Семен",   "Голуб",   "Виноград", "Богдан",  "Воробь",  "Фёдор",  "Михайл", "Беляк",
        "Тарас",   "Денис",   "Комар",    "Орех",    "Медведь", "Жук",    "Крыл",   "Гусь",
        "Титк",    "Кудряв",  "Баран",    "Куликь",  "Алексе",  "Степан", "Никола", "Макар",
        "Андре",   "Ковал",   "Ильин",    "Гусар",   "Тит",     "Кузьм",  "Кудрин", "Борис",
        "Королёв", "Герасим", "Пономар",  "Григорь", "Лазар",   "Медвед", "Журавл", "Громык",
        "Шевчук",  "Соловь",  "Калин",    "Дроздь"};
    static constexpr std::array<Ending, 6> kEndings = {
        Ending{"ов", "ова"},    Ending{"ев", "ева"},    Ending{"ин", "ина"},
        Ending{"ский", "ская"}, Ending{"енко", "енко"}, Ending{"ых", "ых"}};
    static constexpr std::array<const char*, 45> kMale = {
        "Александр", "Алексей", "Анатолий",  "Андрей", "Антон",      "Аркадий",  "Борис",
        "Вадим",     "Валерий", "Василий",   "Виктор", "Виталий",    "Владимир", "Вячеслав",
        "Геннадий",  "Георгий", "Григорий",  "Денис",  "Дмитрий",    "Евгений",  "Егор",
        "Иван",      "Игорь",   "Илья",      "Кирилл", "Константин", "Леонид",   "Максим",
        "Михаил",    "Никита",  "Николай",   "Олег",   "Павел",      "Пётр",     "Роман",
        "Руслан",    "Сергей",  "Станислав", "Степан", "Тимофей",    "Фёдор",    "Юрий",
        "Яков",      "Ярослав", "Эдуард"};
    static constexpr std::array<const char*, 45> kFemale = {
        "Александра", "Алина",    "Алла",    "Анастасия", "Анна",    "Валентина", "Валерия",
        "Вера",       "Виктория", "Галина",  "Дарья",     "Евгения", "Екатерина", "Елена",
        "Елизавета",  "Жанна",    "Зинаида", "Зоя",       "Инна",    "Ирина",     "Карина",
        "Кира",       "Лариса",   "Лидия",   "Любовь",    "Людмила", "Маргарита", "Марина",
        "Мария",      "Надежда",  "Наталья", "Нина",      "Оксана",  "Ольга",     "Полина",
        "Раиса",      "Светлана", "София",   "Тамара",    "Татьяна", "Ульяна",    "Юлия",
        "Яна",        "Ксения",   "Вероника"};
    static constexpr std::array<const char*, 32> kFathers = {
        "Иванов",     "Петров",     "Сергеев",     "Алексеев",   "Николаев",  "Андреев",
        "Дмитриев",   "Михайлов",   "Александров", "Владимиров", "Викторов",  "Юрьев",
        "Олегов",     "Борисов",    "Павлов",      "Романов",    "Евгеньев",  "Григорьев",
        "Фёдоров",    "Степанов",   "Анатольев",   "Валерьев",   "Геннадьев", "Константинов",
        "Васильев",   "Максимов",   "Игорев",      "Леонидов",   "Тимофеев",  "Аркадьев",
        "Вячеславов", "Станиславов"};
    static constexpr std::array<const char*, 12> kDepartments = {
        "бухгалтерия",     "отдел кадров", "склад №2",
        "цех 4",           "охрана",       "диспетчерская",
        "гараж",           "лаборатория",  "приёмная директора",
        "отдел снабжения", "столовая",     "ОТК"};
    static constexpr std::array<const char*, 10> kStreets = {
        "Ленина",    "Советская", "Мира",       "Гагарина", "Пушкина",
        "Заводская", "Садовая",   "Молодёжная", "Школьная", "Набережная"};
};

} // namespace zelan::bench
