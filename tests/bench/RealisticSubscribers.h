/*
 * Produces each field of a subscriber record from its index alone, with no state kept between
 * calls, so records can be made in any order. Name, Phone and Comment each pass the index through
 * spread, a multiply-add modulo a range, and read parts of the result as indices into the fixed
 * tables below. A name splits its value into gender, surname, given name and patronymic. A phone
 * formats a nine-digit tail in one of four styles chosen by the index. A comment picks one of
 * eight kinds from the value's lowest three bits, and four of those kinds are empty.
 */
#pragma once
// Subscriber texts as an operator's list holds them: every name and telephone number
// distinct, Cyrillic full names (surname, first name, patronymic, agreeing in gender,
// some with ё or a hyphen), numbers written in a few usual ways, and comments that
// repeat a few department names among many addresses and notes, half of them empty.
// The n-th record of a list is the same in every run and every table size.
#include <cstdint>
#include <string>

namespace zelan::bench {

class RealisticSubscribers {
public:
    // Distinct for n below kDistinctNames.
    static std::string Name(std::uint32_t n) {
        // k is read as a mixed-radix number: gender in base 2, then surname, given name and
        // patronymic. The last digit stays below kFatherCount because kDistinctNames is the
        // product of all the bases. For k = 1000: even, so a man; 1000 / 2 = 500, surname 500 %
        // 336 = 164, given 500 / 336 % 42 = 1, patronymic 0.
        const std::uint32_t k = spread(n, kDistinctNames);
        const bool woman = k % 2 != 0;
        const std::uint32_t surname = k / 2 % kSurnames;
        const std::uint32_t given = k / 2 / kSurnames % kGiven;
        const std::uint32_t father = k / 2 / kSurnames / kGiven;
        // kWomen is indexed by a value bounded by kMen's count.
        return surnameOf(surname, woman) + " " + (woman ? kWomen[given] : kMen[given]) + " " +
               kFathers[father] + (woman ? "на" : "ич");
    }
    // Distinct for n below a thousand million.
    static std::string Phone(std::uint32_t n) {
        // Adding 1000000000 to a value below it gives ten digits led by a 1, which substr drops,
        // so the shuffled value is zero-padded to nine digits behind a 9. For example, 42 gives
        // "9000000042".
        const std::string d = "9" + std::to_string(1000000000u + spread(n, 1000000000u)).substr(1);
        // The style follows n itself, not the shuffle. For d = "9000000042", cases 0 to 3 give
        // 89000000042, 8-900-000-00-42, +7 (900) 000-0042 and 8 (900) 0000042.
        switch (n % 4) {
        case 0:
            return "8" + d;
        case 1:
            return "8-" + d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6, 2) + "-" +
                   d.substr(8);
        case 2:
            return "+7 (" + d.substr(0, 3) + ") " + d.substr(3, 3) + "-" + d.substr(6);
        default:
            return "8 (" + d.substr(0, 3) + ") " + d.substr(3);
        }
    }
    static std::string Comment(std::uint32_t n) {
        // The lowest three bits of k pick the kind, and the higher part of k picks the entry
        // within it.
        const std::uint32_t k = spread(n, 1000003u);
        switch (k % 8) {
        case 0:
        case 1:
        case 2:
        case 3:
            return "";
        case 4:
            return "отдел " + std::to_string(k / 8 % 60);
        case 5:
            // k / 96 is k / 8 / 12, so the house number uses the part of k above the street index,
            // while the flat number comes from k / 7. For k = 1005: 1005 % 8 = 5, street 125 % 12
            // = 5 (Лесная), house 10 % 150 + 1 = 11, flat 143 % 300 + 1 = 144.
            return "ул. " + std::string(kStreets[k / 8 % 12]) + ", д. " +
                   std::to_string(k / 96 % 150 + 1) + ", кв. " + std::to_string(k / 7 % 300 + 1);
        case 6:
            return std::string(kNotes[k / 8 % 8]);
        default:
            return "Цех №" + std::to_string(k / 8 % 20 + 1) + " - смена " +
                   std::to_string(k / 160 % 3 + 1);
        }
    }

private:
    static constexpr const char* kRoots[] = {
        "Иван",    "Петр",    "Сидор",   "Кузнец",   "Смирн",   "Поп",     "Волк",    "Зайц",
        "Орл",     "Бел",     "Соколов", "Лебед",    "Козл",    "Новик",   "Морозов", "Васильев",
        "Павл",    "Семёнов", "Голуб",   "Виноград", "Богдан",  "Воробь",  "Фёдор",   "Михайл",
        "Беляк",   "Тарас",   "Белоус",  "Комар",    "Орех",    "Киселёв", "Макар",   "Андре",
        "Ковал",   "Ильин",   "Гусев",   "Титов",    "Кузьмин", "Кудрявц", "Баран",   "Куликов",
        "Алексе",  "Степан",  "Яковл",   "Сорокин",  "Серге",   "Роман",   "Захар",   "Борис",
        "Королёв", "Герасим", "Пономар", "Григорь",  "Лазар",   "Медвед",  "Ерш",     "Никит",
        "Соболев", "Рябов",   "Поляк",   "Цвет",     "Данил",   "Жук",     "Фролов",  "Журавл",
        "Никол",   "Крылов",  "Максим",  "Сидорчук", "Осип",    "Лукин",   "Федот",   "Дорофе",
        "Егор",    "Матве",   "Бобр",    "Дмитри",   "Калинин", "Анисим",  "Петух",   "Антон",
        "Тимофе",  "Никифор", "Весел",   "Аксён",    "Гаврил",  "Родион",  "Котов",   "Горбун",
        "Кудряш",  "Быков",   "Зуев",    "Третьяк",  "Савел",   "Пан",     "Рыбак",   "Суворов",
        "Абрамов", "Воронин", "Мухин",   "Архип",    "Трофим",  "Мартын",  "Емельян", "Горшк",
        "Ефим",    "Кошел",   "Блин",    "Ширя",     "Щербак",  "Юдин",    "Ёлкин",   "Эмин",
    };
    static constexpr std::uint32_t kRootCount = sizeof(kRoots) / sizeof(kRoots[0]);
    // Each root as -ов or -ин, as -енко and as -ский.
    static constexpr std::uint32_t kSurnames = kRootCount * 3;
    static constexpr const char* kMen[] = {
        "Александр", "Алексей", "Андрей",    "Антон",  "Артём",      "Борис",    "Вадим",
        "Валентин",  "Валерий", "Василий",   "Виктор", "Виталий",    "Владимир", "Вячеслав",
        "Геннадий",  "Георгий", "Григорий",  "Денис",  "Дмитрий",    "Евгений",  "Егор",
        "Иван",      "Игорь",   "Илья",      "Кирилл", "Константин", "Леонид",   "Максим",
        "Михаил",    "Никита",  "Николай",   "Олег",   "Павел",      "Пётр",     "Роман",
        "Семён",     "Сергей",  "Станислав", "Степан", "Тимофей",    "Фёдор",    "Юрий",
    };
    static constexpr const char* kWomen[] = {
        "Александра", "Алёна",    "Алла",     "Анастасия", "Анна",    "Валентина", "Валерия",
        "Вера",       "Виктория", "Галина",   "Дарья",     "Евгения", "Екатерина", "Елена",
        "Елизавета",  "Жанна",    "Зинаида",  "Зоя",       "Инна",    "Ирина",     "Карина",
        "Кристина",   "Ксения",   "Лариса",   "Лидия",     "Любовь",  "Людмила",   "Маргарита",
        "Марина",     "Мария",    "Надежда",  "Наталья",   "Нина",    "Оксана",    "Ольга",
        "Полина",     "Раиса",    "Светлана", "Софья",     "Тамара",  "Татьяна",   "Юлия",
    };
    static constexpr std::uint32_t kGiven = sizeof(kMen) / sizeof(kMen[0]);
    // Patronymics less their -ич / -на.
    static constexpr const char* kFathers[] = {
        "Александров", "Алексеев", "Андреев",      "Антонов",    "Борисов",   "Вадимов",
        "Валентинов",  "Васильев", "Викторов",     "Владимиров", "Геннадьев", "Георгиев",
        "Григорьев",   "Дмитриев", "Евгеньев",     "Егоров",     "Иванов",    "Игорев",
        "Тарасов",     "Кириллов", "Константинов", "Леонидов",   "Максимов",  "Михайлов",
        "Николаев",    "Олегов",   "Павлов",       "Петров",     "Романов",   "Семёнов",
        "Сергеев",     "Степанов", "Тимофеев",     "Фёдоров",    "Юрьев",     "Яковлев",
        "Анатольев",   "Аркадьев", "Богданов",     "Эдуардов",
    };
    static constexpr std::uint32_t kFatherCount = sizeof(kFathers) / sizeof(kFathers[0]);
    static constexpr const char* kStreets[] = {
        "Ленина",   "Мира",      "Садовая",     "Советская",  "Школьная",   "Лесная",
        "Нагорная", "Заводская", "Центральная", "Молодёжная", "Набережная", "Полевая",
    };
    static constexpr const char* kNotes[] = {
        "начальник смены", "не звонить после 22:00", "Резерв",  "дежурный электрик", "моб.",
        "раб. тел.",       "в отпуске до 01.09",     "ГО и ЧС",
    };

public:
    static constexpr std::uint32_t kDistinctNames = 2 * kSurnames * kGiven * kFatherCount;

private:
    // n-th of a fixed shuffle of [0, size): distinct for distinct n below size.
    static std::uint32_t spread(std::uint32_t n, std::uint32_t size) {
        // The product is taken in 64 bits, so n times the constant cannot wrap before the modulo.
        return static_cast<std::uint32_t>((std::uint64_t{n} * 2654435761u + 12345u) % size);
    }
    static bool endsWith(const std::string& s, const char* tail) {
        const std::string t(tail);
        // Sizes are byte counts of the UTF-8 text, so Cyrillic tails compare and strip as whole
        // byte sequences.
        return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
    }
    static std::string surnameOf(std::uint32_t i, bool woman) {
        std::string s = kRoots[i % kRootCount];
        // A root already ending like a surname loses that ending, so the suffix is not doubled.
        // The loop goes on checking later tails against the shortened root. "Соколов" (i = 10, i %
        // 3 = 1) becomes "Сокол" and in style 0 gives "Соколов" again, or "Соколова" for a woman.
        for (const char* tail : {"ов", "ев", "ёв", "ин"})
            if (endsWith(s, tail))
                s.resize(s.size() - std::string(tail).size());
        switch (i / kRootCount) {
        case 0:
            return s + (i % 3 == 0 ? "ин" : "ов") + (woman ? "а" : "");
        case 1:
            return s + "енко";
        default:
            return s + (woman ? "ская" : "ский");
        }
    }
};

} // namespace zelan::bench
