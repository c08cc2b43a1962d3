/*
 * Each section is an X-macro list of key and built-in value, and ZELAN_LANG_SECTIONS ties every
 * list to its file section name and its member name. LanguageTexts expands these lists into its
 * members, and the implementation expands them again for counting and visiting. Adding an entry to
 * a list therefore updates the struct, the visit order and the count together. Reading order is
 * section order, then entry order within a section. loadFile relies on that order to pair each
 * text with its built-in default by position. The list macros stay defined; the helper macros are
 * undefined after use.
 */
#pragma once
// The caption and message texts of the main program and the log viewer: built-in
// Russian values, replaced at start-up from the language file (an INI file in
// CP1251, one section per window). A text belongs to its section: the same key in
// two sections is two texts. Loaded once before any window or thread uses them.
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zelan {

// Each entry X(key, built-in value). The key is the variable's name and its key in
// the language file. textAlarmClosing, the event log text of a stopped run, has a
// key of its own, so that a file setting textNoAbonentsToAlarm leaves it alone.
// clang-format off
// [Zelan]
#define ZELAN_LANG_ZELAN(X) \
    X(textBegin, "Начать") \
    X(textAlarm, "Оповещение") \
    X(textWarning, "Внимание") \
    X(textAbonentsNotSpecified, "Не указаны абоненты для оповещения") \
    X(textAlarmCompleted, "Оповещение закончено") \
    X(textEvent, "Событие") \
    X(textNotAlarmedAbonents, "Не оповещено абонентов") \
    X(textRepeatAlarm, "Провести для них повторное оповещение") \
    X(textAlarmTimeElapsed, "Время оповещения истекло") \
    X(textCancelAlarm, "Отменить оповещение") \
    X(textIncreaseAlarmTime, "Увеличить время оповещения") \
    X(textError, "Ошибка") \
    X(textProgramIsNotRunning, "Программа не запущена") \
    X(textDeviceNotFound, "Устройство не найдено") \
    X(textDeviceError, "Ошибка устройства") \
    X(textConfirmation, "Подтверждение") \
    X(textCloseProgram, "Закрыть программу") \
    X(textAlarmStopsOnClose, "Закрытие программы приведёт к остановке оповещения") \
    X(textClosingProgram, "Закрытие программы") \
    X(textRecordsSelected, "Выбрано записей") \
    X(textDeleteProcess, "Удаление записей") \
    X(textWorkingLineNotFound, "Не обнаружено ни одной рабочей линии на плате") \
    X(textDuringInitialization, "при инициализации") \
    X(textMessageRecording, "Запись сообщения") \
    X(textClose, "Закрыть") \
    X(textSorting, "Сортировка") \
    X(textMarked, "Помеченные") \
    X(textSearchingDuplicates, "Поиск повторяющихся записей") \
    X(textDeletingDuplicates, "Удаление повторяющихся записей") \
    X(textMakeChanges, "Внести изменения") \
    X(textVersion, "Версия") \
    X(textDeviceCount, "Количество устройств") \
    X(textDevice, "Устройство") \
    X(textChannelCount, "Количество каналов") \
    X(textAgreesCount, "Количество согласователей") \
    X(textAgrees, "Согласователей") \
    X(textSerialNumber, "Серийный номер") \
    X(textACPState, "Состояние АЦП") \
    X(textAgreesState, "Состояние согласователя") \
    X(textVoltage, "Напряжение") \
    X(textInformation, "Информация") \
    X(textSendReportToDevelopers, "Отправить отчет разработчикам") \
    X(textDevelopersReport, "Отчет для разработчиков") \
    X(textReportSendingError, "Ошибка отправки сообщения") \
    X(textReportFile, "Файл отчета") \
    X(textExceptionInReport, "Исключительная ситуация при создании отчета") \
    X(textReportCreation, "Создание отчета") \
    X(textManagingProcessError, "Ошибка инициализации управляющего процесса") \
    X(textDeviceInInitialization, "Плата не выходит из состояния инициализации") \
    X(textCannotContinueWorkWithDevice, "Дальнейшая работа с устройством не возможна") \
    X(textInitializationError, "Ошибка инициализации плат оповещения") \
    X(textUnknownInitializationError, "Неизвестная ошибка инициализации плат") \
    X(textDataProcessing, "Обработка данных") \
    X(textAllRecordsCount, "Всего записей") \
    X(textField, "Поле") \
    X(textAllAbonents, "\a Все абоненты \a") \
    X(textProgramAlreadyRunning, "Программа оповещения уже запущена. Закройте запущенную программу и повторите попытку, или используйте для оповещения запущенную программу") \
    X(textProgramStart, "Запуск программы") \
    X(textAccessDenied, "В доступе отказано") \
    X(textUserNotFound, "Указанный пользователь не найден") \
    X(textPasswordIncorrect, "Неверный пароль") \
    X(textContinue, "Продолжить") \
    X(textFileNotFound, "Файл не найден") \
    X(textAlarmScheme, "Схема оповещения") \
    X(textNotFoundF, "Не найдена") \
    X(textNotFoundM, "Не найден") \
    X(textFieldCannotBeAdded, "Поле не может быть добавлено") \
    X(textMaxFieldsCount, "Максимальное количество полей") \
    X(textDatabaseStructChanging, "Изменение структуры базы абонентов") \
    X(textConfirmCancelAlarm, "Вы действительно хотите прекратить оповещение") \
    X(textAONDetected, "Определён номер абонента (АОН)") \
    X(textAlarmResults, "Результаты оповещения") \
    X(textAlarmStarted, "Оповещение начато") \
    X(textAlarmEnded, "Оповещение закончено") \
    X(textAbonentCount, "Количество абонентов") \
    X(textAbonentsAlarmed, "Оповещено абонентов") \
    X(textAbonentsNotAlarmed, "Не оповещено абонентов") \
    X(textQuestion, "Вопрос") \
    X(textSaveAlarmResult, "Сохранить результаты оповещения") \
    X(textCommonM, "Общий") \
    X(textCommonF, "Общая") \
    X(textDetailedM, "Подробный") \
    X(textDetailedF, "Подробная") \
    X(textNotAlarmed, "Не оповещён") \
    X(textAbonentsToAlarm, "Абонентов для оповещения") \
    X(textAlarmed, "Оповещён") \
    X(textNot, "Не") \
    X(textAlarmStart, "Запуск оповещения") \
    X(textCannotContinueRun, "Продолжение работы не возможно") \
    X(textMessageFileLoad, "Загрузка файла сообщения") \
    X(textErrorMessageFileLoad, "Ошибка загрузки звукового сообщения") \
    X(textConfirmFileLoad, "Загрузка файла подтверждения") \
    X(textErrorConfirmFileLoad, "Ошибка загрузки подтверждающего сообщения") \
    X(textErrorAlarmProcessStart, "Ошибка запуска процесса оповещения") \
    X(textDriverLoadError, "Ошибка запуска драйвера") \
    X(textNoAbonentsToAlarm, "Нет абонентов для оповещения") \
    X(textAlarmClosing, "Закрытие оповещения") \
    X(textCallCut, "Вызов прерван") \
    X(textNotCalled, "Не вызывался") \
    X(textNoWorkingLineFor, "Нет рабочей линии для абонентов") \
    X(textGroupLoading, "Загрузка группы") \
    X(textDeleteCurrentListConfirm, "Удалить выбранную группу") \
    X(textRenameGroupConfirm, "Переименовать выбранную группу") \
    X(textGroupAlreadyExists, "Группа с таким именем уже существует") \
    X(textGroupRenameError, "Ошибка переименования группы") \
    X(textMediaDeviceError, "Ошибка устройства воспроизведения") \
    X(textMono, "Моно") \
    X(textStereo, "Стерео") \
    X(textTrio, "Трио") \
    X(textQuadro, "Квадро") \
    X(textSystem50, "Система 5.0") \
    X(textSystem51, "Система 5.1") \
    X(textManyChannels, "Много каналов") \
    X(textFileFormat, "Формат файла") \
    X(textCannotBeUsed, "не может быть использован для оповещения. Используйте формат") \
    X(textChannel, "Канал") \
    X(textMessageFileNotSpecified, "Не указан файл сообщения") \
    X(textYourMessageFileNotFound, "Указанный файл сообщения не найден") \
    X(textCannotOpenYourMessageFiles, "Невозможно открыть указанный файл сообщения") \
    X(textAlarmSchemeLoaded, "Загружена схема оповещения") \
    X(textShortcutCreateWarning, "Для создания ярлыка сохраните или загрузите схему оповещения") \
    X(textErrorShortcutCreate, "Ошибка создания ярлыка") \
    X(textFunctionNotCalled, "Не вызвана функция") \
    X(textAlreadyCalled, "уже вызвана") \
    X(textNotRegisteredM, "не зарегистрирован") \
    X(textNotRegisteredF, "не зарегистрирована") \
    X(textNotEnoughtMemoryToRun, "Недостаточно памяти для запуска") \
    X(textIncorrectRunOptions, "Неверные параметры запуска") \
    X(textUnknownRunError, "Неизвестная ошибка запуска") \
    X(textNotAggregated, "не поддерживает агрегирование") \
    X(textRunError, "Ошибка запуска") \
    X(textUnlimited, "Не ограничено") \
    X(textMinutesF, "мин") \
    X(textHoursF, "ч") \
    X(textReWrite, "Перезаписать") \
    X(textGroupSaving, "Сохранение группы") \
    X(textGroupSavingError, "Ошибка сохранения группы") \
    X(textSpeechError, "Ошибка синтеза речи") \
    X(textNeedToEnterMessage, "Необходимо ввести сообщение") \
    X(textSoundSyntezError, "Ошибка синтеза звукового файла") \
    X(textSyntezInitializationError, "Ошибка инициализации обьекта синтезатора речи") \
    X(textAllowedSymbols, "допустимые символы") \
    X(textHoursMinutesForExample, "часы:минуты, например") \
    X(textNumberFrom, "число от") \
    X(textNumberTo, "до") \
    X(textSpecifiedFileNotFound, "Указанный файл не найден") \
    X(textPasswordFileReadError, "Ошибка чтения файла с паролями") \
    X(textDenyAccess, "Доступ запрещён") \
    X(textAccessLevelRemains, "Уровень доступа остаётся прежним") \
    X(textAdminRights, "Права АДМИНИСТРАТОРА") \
    X(textAbonentsBaseChange, "Изменение базы абонентов") \
    X(textLineOptionsChange, "Изменение параметров линий") \
    X(textAbonentsGroupChange, "Изменение групп абонентов") \
    X(textAlarmOptionsChange, "Изменение параметров оповещения") \
    X(textReportViewing, "Просмотр отчётов") \
    X(textInterfaceChange, "Изменение интерфейса") \
    X(textNeedToChooseFile, "Необходимо выбрать файл") \
    X(textDeleteFileConfirm, "Удалить выбранный файл") \
    X(textFileDeleteError, "Ошибка удаления файла") \
    X(textAlarmFileDeleting, "Удаление файла сообщения") \
    X(textReplaceNumbersConfirm, "Заменить номера") \
    X(textNotAllowedSymbol, "Недопустимый символ") \
    X(textAllowedSymbolsList, "Список допустимых символов") \
    X(textDirectoryNotSpecified, "Не указана директория") \
    X(textRegistryChangeError, "Ошибка изменения реестра") \
    X(textAbonentsGroup, "групп абонентов") \
    X(textAlarmSchemes, "схем оповещения") \
    X(textReportsCount, "отчетов") \
    X(textTextMessages, "текстовых сообщений") \
    X(textSoundMessages, "звуковых сообщений") \
    X(textLine, "Линия") \
    X(textUse, "Использовать") \
    X(textLineType, "Тип линии") \
    X(textNabor, "Набор") \
    X(textWaitForSignal, "Ждать сигнал") \
    X(textPrefix, "Префикс") \
    X(textWaitForSignalAfterPrefix, "Ждать сигнал после префикса") \
    X(textOr, "или") \
    X(textByDefault, "по умолчанию") \
    X(textNewName, "Новое имя") \
    X(textFor, "для") \
    X(textDeleteAbonents, "Вы действительно хотите удалить выделенных абонентов")

// [fAdvancedParam]
#define ZELAN_LANG_ADVANCED_PARAM(X) \
    X(textDefaultConfirm, "Подтверждение по умолчаию") \
    X(textDroppedPhone, "Положенная трубка") \
    X(textDTMForDroppedPhone, "DTMF или положенная трубка") \
    X(textConfirmByPhoneMask, "Подтверждение по маске номера") \
    X(textPhoneNumber, "Номер телефона") \
    X(textConfirmType, "Тип подтверждения") \
    X(textAdd, "Добавить") \
    X(textChange, "Изменить") \
    X(textDelete, "Удалить") \
    X(textCancel, "Отменить") \
    X(textAutoShowResultsWindow, "Автоматически показывать результаты оповещения") \
    X(textAutoSaveAlarmResults, "Автоматически сохранять результаты оповещения") \
    X(textDoNotConfirmEditList, "Не запрашивать подтверждение при изменении списка абонентов") \
    X(textMakeLog, "Вести журнал драйвера") \
    X(textDoNotAskConfirmOnAlarm, "Не запрашивать подтверждение у абонентов") \
    X(textAllowDetectDTMF, "Распознавать DTMF после подтверждения") \
    X(textMakeDump, "Записывать отладочный дамп") \
    X(textSoundMessage, "Звуковое сообщение") \
    X(textTextMessage, "Текстовое сообщение") \
    X(textAbonentsGroups, "Группы абонентов") \
    X(textAlarmSchemes, "Схемы оповещения") \
    X(textReports, "Отчеты") \
    X(textWait, "Ждать") \
    X(textPhone, "Телефон") \
    X(textRadioChannel, "Радиоканал") \
    X(textPulse, "Импульсный") \
    X(textTone, "Тоновый") \
    X(textDoNotUseDisabledLines, "Не использовать отключившиеся линии") \
    X(textMakeDefault, "Установить \"По умолчанию\"") \
    X(textIncorrectSettingsDanger, "Неверные настройки могут нарушить работу системы!") \
    X(textBackgroundColor, "Цвет фона") \
    X(textFontColor, "Цвет шрифта") \
    X(textBold, "Жирный") \
    X(textItalic, "Наклонный") \
    X(textFont, "Шрифт") \
    X(textMarkedAbonent, "Помеченный абонент") \
    X(textAlarmedAbonent, "Оповещённый абонент") \
    X(textTableBackground, "Фон таблицы") \
    X(textCommonTab, "Общие") \
    X(textDirectoriesTab, "Директории") \
    X(textLineSettings, "Параметры линии") \
    X(textSignalSettings, "Параметры сигналов") \
    X(textAbonentsList, "Список абонентов") \
    X(textAgreeType, "Способ подтверждения") \
    X(textQuant, "АТС \"Квант\"")

// [RPDialog]
#define ZELAN_LANG_RP_DIALOG(X) \
    X(textYes, "Да") \
    X(textNo, "Нет") \
    X(textYesToAll, "Да для всех") \
    X(textNoToAll, "Нет для всех")

// [Main]
#define ZELAN_LANG_MAIN(X) \
    X(textBase, "База") \
    X(textBaseChangeStruct, "Изменить структуру базы") \
    X(textSelectAllRecords, "Выделить все записи") \
    X(textImportRecords, "Импорт записей") \
    X(textExportRecords, "Экспорт записей") \
    X(textPrint, "Печать") \
    X(textUser, "Пользователь") \
    X(textRecord, "Запись") \
    X(textFindRecord, "Найти запись") \
    X(textGroupSelected, "Сгруппировать выделенные") \
    X(textAddRecord, "Добавить запись") \
    X(textDuplicateRecord, "Дублировать запись") \
    X(textChangeRecord, "Изменить запись") \
    X(textDeleteRecord, "Удалить запись") \
    X(textMessages, "Сообщения") \
    X(textSoundMessageAlarm, "Звуковое сообщение оповещения") \
    X(textConfirmMessage, "Сообщение о запросе подтверждения") \
    X(textSyntezFromText, "Синтез сообщения из текста") \
    X(textDeleteMessage, "Удалить сообщение") \
    X(textOptions, "Параметры") \
    X(textAlarmOptions, "Параметры оповещения") \
    X(textAdvancedParam, "Дополнительные параметры") \
    X(textDeviceInfo, "Информация об устройстве") \
    X(textService, "Сервис") \
    X(textDeleteDuplicates, "Удалить повторяющиеся записи") \
    X(textReplaceNumbers, "Замена номеров") \
    X(textMakeDevelopersReport, "Создать отчет для разработчиков") \
    X(textHelp, "Помощь") \
    X(textUserManual, "Руководство пользователя") \
    X(textAbout, "О программе") \
    X(textAbonent, "Абонент") \
    X(textTime, "Время") \
    X(textComment, "Комментарий") \
    X(textGroup, "Группа") \
    X(textApply, "Применить") \
    X(textCancelia, "Отменить") \
    X(textNewRecord, "Новая запись") \
    X(textRepeatRecord, "Повторить запись") \
    X(textLoadGroup, "Загрузить группу") \
    X(textSaveGroup, "Сохранить группу") \
    X(textAlarmResult, "Результат оповещения") \
    X(textMarkToAlarm, "Пометить для оповещения") \
    X(textUnmark, "Снять пометку") \
    X(textSelectAll, "Выделить все") \
    X(textSearchRecord, "Поиск записи") \
    X(textArrangeFields, "Выровнять поля")

// [Start]
#define ZELAN_LANG_START(X) \
    X(textAlarmSystem, "Система автоматизированного оповещения")

// [UserProp]
#define ZELAN_LANG_USER_PROP(X) \
    X(textCurrentUser, "Текущий пользователь") \
    X(textRegisterAs, "Зарегистрироваться как...")

// [HardwareInfo]
#define ZELAN_LANG_HARDWARE_INFO(X) \
    X(textDevicesInfo, "Информация об устройствах") \
    X(textAllChannelsCount, "Всего каналов") \
    X(textAgreements, "Согласователи") \
    X(textSogl, "Согласователь ") \
    X(textACP, "АЦП")

// [fNotifyParam]
#define ZELAN_LANG_NOTIFY_PARAM(X) \
    X(textAlarmOptions2, "Параметры оповещения") \
    X(textTriesCount, "Количество попыток") \
    X(textPauseLong, "Пауза между попытками") \
    X(textMinutes, "минут") \
    X(textCreateShortcut, "Создать ярлык на рабочем столе") \
    X(textMaxAlarmLong, "Максимальная длительность оповещения") \
    X(textSortByField, "Сортировать по полю") \
    X(textContinueAlarm, "Продолжить оповещение") \
    X(textLoad, "Загрузить...") \
    X(textSaveAs, "Сохранить как...") \
    X(textScheme, "Схема")

// [Restruct]
#define ZELAN_LANG_RESTRUCT(X) \
    X(textCaption, "Заголовок") \
    X(textSize, "Размер") \
    X(textUp, "Вверх") \
    X(textDown, "Вниз") \
    X(textAbonentsEditor, "Редактор структуры базы абонентов")

// [fImport]
#define ZELAN_LANG_IMPORT(X) \
    X(textFieldOrderWarning, "Порядок полей в исходном файле должен соответствовать ниже приведенному и иметь текстовый формат!") \
    X(textFieldSeparator, "Разделитель полей") \
    X(textSpace, "Пробел") \
    X(textTab, "Символ табуляции") \
    X(textRepeatSeparator, "Повторяющийся разделитель")

// [fReport]
#define ZELAN_LANG_REPORT(X) \
    X(textReport, "Отчет") \
    X(textDetailed, "Подробно") \
    X(textOpovesh, "Оповещ.") \
    X(textDetailComma, "Подр.")

// [fReportPreview]
#define ZELAN_LANG_REPORT_PREVIEW(X) \
    X(textPreview, "Предварительный просмотр") \
    X(textScale, "Масштаб")

// [Registr]
#define ZELAN_LANG_REGISTR(X) \
    X(textName, "Имя") \
    X(textPassword, "Пароль")

// [FindUser]
#define ZELAN_LANG_FIND_USER(X) \
    X(textSearchAbonent, "Поиск абонента")

// [WaveRecorder]
#define ZELAN_LANG_WAVE_RECORDER(X) \
    X(textSaveRecordedData, "Сохранить записанные данные") \
    X(textEncoderSetupError, "Ошибка установки формата упаковки") \
    X(textRecordDeviceError, "Невозможно открыть устройство") \
    X(textCannotStartRecord, "Невозможно запустить запись") \
    X(textFileCreateError, "Ошибка создания файла") \
    X(textSec, "сек")

// [FilesDelForm]
#define ZELAN_LANG_FILES_DEL_FORM(X) \
    X(textFilesDeleting, "Удаление файлов")

// [GroupList]
#define ZELAN_LANG_GROUP_LIST(X) \
    X(textRename, "Переименовать")

// [fTextEditor]
#define ZELAN_LANG_TEXT_EDITOR(X) \
    X(textSettings, "Настройки..") \
    X(textListen, "Прослушать") \
    X(textRecordSound, "Записать")

// [AboutBox]
#define ZELAN_LANG_ABOUT_BOX(X) \
    X(textDescription, "Система автоматизированного оповещения абонентов по телефонным линиям")

// [NumbersChange]
#define ZELAN_LANG_NUMBERS_CHANGE(X) \
    X(textReplacedNumbers, "Количество заменяемых символов") \
    X(textReplaceTo, "Заменить на") \
    X(textAllRecords, "Все записи") \
    X(textOnlySelectedRecords, "Только выбранные записи")

// [SignalFrame]
#define ZELAN_LANG_SIGNAL_FRAME(X) \
    X(textTimeWaitAnswer, "Время ожидания ответа станции при поднятии трубки") \
    X(textTimeBetweenTry, "Время между попытками дозвона при занятой линии или отсутствии диалтона") \
    X(textTimeDecision, "Время  принятия решения об отсутствии абонента") \
    X(textWaitSignalCount, "Количество сигналов \"Занято \" для принятия решения о занятости линии") \
    X(textTimeWaitLongSignal, "Время ожидания первого длинного гудка станции") \
    X(textTimeIntervalConfirm, "Интервал времени для уверенного подтверждения") \
    X(textMaxTryCount, "Максимальное количествово повторов сообщения в режиме без подтверждения") \
    X(textDTMFAmp, "Амплитуда DTMF сигнала при наборе номера")

// [LogViewer]
#define ZELAN_LANG_LOG_VIEWER(X) \
    X(textNoRightsForLogViewer, "У вас отсутствуют права на просмотр журнала событий") \
    X(textLogsNotFound, "Не найдено ни одного журнала оповещения") \
    X(textIdentification, "Идентификация") \
    X(textDate, "Дата") \
    X(textActiveF, "включена") \
    X(textActiveM, "включен") \
    X(textIsNot, "не") \
    X(textDisabledF, "отключена") \
    X(textDisabledM, "отключен") \
    X(textNumbera, "Набор номера") \
    X(textToneTest, "Тест тона") \
    X(textNoLine, "Нет линии") \
    X(textKPVTest, "Тест КПВ") \
    X(textBusy, "Занято") \
    X(textNoSignal, "Нет сигнала") \
    X(textNoConfirmation, "Нет подтверждения") \
    X(textMessage, "Сообщение") \
    X(textPause, "Пауза") \
    X(textOpen, "Открыть") \
    X(textAlarmLog, "Журнал оповещения") \
    X(textEventLog, "Журнал событий")

// [TextToSpeechConfig]
#define ZELAN_LANG_TEXT_TO_SPEECH_CONFIG(X) \
    X(textEngine, "Движок") \
    X(textSpeed, "Скорость") \
    X(textTembre, "Тембр") \
    X(textVolume, "Громкость") \
    X(textTest, "Тест")

// [NotifyStatus]
#define ZELAN_LANG_NOTIFY_STATUS(X) \
    X(textCurrentTime, "Текущее") \
    X(textTimeElapsed, "Прошло") \
    X(textTimeLeft, "Осталось") \
    X(textTimeBorder, "Предел") \
    X(textSystemCommonState, "Общее состояние системы") \
    X(textLineStatus, "Состояние линий") \
    X(textBoost, "Усиление") \
    X(textSaveAndStop, "Сохранить и прекратить") \
    X(textStopAlarm, "Прекратить оповещение") \
    X(textAnnouncementState, "Состояние оповещения") \
    X(textNumber, "Номер") \
    X(textInputBoost, "Входное усиление")

// [SystemInfo]
#define ZELAN_LANG_SYSTEM_INFO(X) \
    X(textOS, "Операционная система") \
    X(textProcessor, "Процессор") \
    X(textPhysicalMemory, "Физическая память") \
    X(textFreePhysMemory, "Свободно физ. памяти") \
    X(textDirectory, "Директория") \
    X(textDiskSize, "Размер диска") \
    X(textFreeSpace, "Свободно на диске")

// [LineState]
#define ZELAN_LANG_LINE_STATE(X) \
    X(textNotReadyM, "Не готов") \
    X(textNotReadyF, "Не готова") \
    X(textFreeM, "Свободен") \
    X(textFreeF, "Свободна") \
    X(textLineTest, "Тест линии") \
    X(textRedial, "Повтор набора") \
    X(textPauseInNumber, "Пауза в номере") \
    X(textKPVAnalis, "Анализ КПВ") \
    X(textNoTone, "Нет тона") \
    X(textMessageShow, "Вывод сообщения") \
    X(textQuery, "Запрос") \
    X(textAlarmedM, "Оповещён") \
    X(textAlarmedF, "Оповещена") \
    X(textNotHandOn, "Не подняли трубку") \
    X(textBusySignalAnalis, "Анализ сигнала \"Занято\"")

// [DllUnitStates]
#define ZELAN_LANG_DLL_UNIT_STATES(X) \
    X(textInit, "Иниц.") \
    X(textFounded, "Найдено")

// Every section in reading order: S(section name, macro, member).
#define ZELAN_LANG_SECTIONS(S) \
    S("Zelan", ZELAN_LANG_ZELAN, zelan) \
    S("fAdvancedParam", ZELAN_LANG_ADVANCED_PARAM, advancedParam) \
    S("RPDialog", ZELAN_LANG_RP_DIALOG, rpDialog) \
    S("Main", ZELAN_LANG_MAIN, main) \
    S("Start", ZELAN_LANG_START, start) \
    S("UserProp", ZELAN_LANG_USER_PROP, userProp) \
    S("HardwareInfo", ZELAN_LANG_HARDWARE_INFO, hardwareInfo) \
    S("fNotifyParam", ZELAN_LANG_NOTIFY_PARAM, notifyParam) \
    S("Restruct", ZELAN_LANG_RESTRUCT, restruct) \
    S("fImport", ZELAN_LANG_IMPORT, importer) \
    S("fReport", ZELAN_LANG_REPORT, report) \
    S("fReportPreview", ZELAN_LANG_REPORT_PREVIEW, reportPreview) \
    S("Registr", ZELAN_LANG_REGISTR, registr) \
    S("FindUser", ZELAN_LANG_FIND_USER, findUser) \
    S("WaveRecorder", ZELAN_LANG_WAVE_RECORDER, waveRecorder) \
    S("FilesDelForm", ZELAN_LANG_FILES_DEL_FORM, filesDelForm) \
    S("GroupList", ZELAN_LANG_GROUP_LIST, groupList) \
    S("fTextEditor", ZELAN_LANG_TEXT_EDITOR, textEditor) \
    S("AboutBox", ZELAN_LANG_ABOUT_BOX, aboutBox) \
    S("NumbersChange", ZELAN_LANG_NUMBERS_CHANGE, numbersChange) \
    S("SignalFrame", ZELAN_LANG_SIGNAL_FRAME, signalFrame) \
    S("LogViewer", ZELAN_LANG_LOG_VIEWER, logViewer) \
    S("TextToSpeechConfig", ZELAN_LANG_TEXT_TO_SPEECH_CONFIG, textToSpeechConfig) \
    S("NotifyStatus", ZELAN_LANG_NOTIFY_STATUS, notifyStatus) \
    S("SystemInfo", ZELAN_LANG_SYSTEM_INFO, systemInfo) \
    S("LineState", ZELAN_LANG_LINE_STATE, lineState) \
    S("DllUnitStates", ZELAN_LANG_DLL_UNIT_STATES, dllUnitStates)
// clang-format on

#define ZELAN_LANG_MEMBER(key, value) std::string key = value;
// Each section becomes an unnamed struct with one std::string per entry, initialised to its
// built-in value. For example, S("RPDialog", ZELAN_LANG_RP_DIALOG, rpDialog) yields
// rpDialog.textYes = "Да" and three more members. Because the key is the member name,
// textAlarmSchemes in Zelan and in fAdvancedParam are two separate members. A key repeated within
// one list would not compile.
#define ZELAN_LANG_SECTION_STRUCT(name, list, member)                                              \
    struct {                                                                                       \
        list(ZELAN_LANG_MEMBER)                                                                    \
    } member;

// Default construction gives the built-in texts, since every member has its initialiser. The
// members follow the order of ZELAN_LANG_SECTIONS, and both visit overloads walk them in that
// order. languageTexts() holds the program's instance, which loadFile overwrites in place.
struct LanguageTexts {
    ZELAN_LANG_SECTIONS(ZELAN_LANG_SECTION_STRUCT)

    // Number of texts (398) and of sections (27).
    static std::size_t count();
    // Both counts come from macro expansions that add 1 per entry or per section. They are
    // constant-folded sums with no stored table, so they follow any change to the lists.
    static std::size_t sectionCount();

    // Every text with its section and key, in reading order.
    using Visitor = std::function<void(const char* section, const char* key, std::string& value)>;
    using ConstVisitor =
        std::function<void(const char* section, const char* key, const std::string& value)>;
    // The section and key arguments are string literals, so a visitor may keep the pointers. The
    // value reference points into this object and stays valid while the object lives.
    void visit(const Visitor& f);
    // The same walk over const members. The built-in copy uses it to collect its values in reading
    // order.
    void visit(const ConstVisitor& f) const;

    // The text of a section's key (names compared without regard to case); nullptr
    // when there is none.
    const std::string* find(std::string_view section, std::string_view key) const;
    // Forwards to the const overload and returns the same member, writable. Matching is
    // case-insensitive through cp1251::equalsNoCase, and the first text in reading order wins.
    std::string* find(std::string_view section, std::string_view key);

    // Reads every text from a language file, a missing key taking the default of its
    // read. False (and the texts unchanged) when the file cannot be read.
    bool loadFile(const std::string& path);
};

#undef ZELAN_LANG_SECTION_STRUCT
#undef ZELAN_LANG_MEMBER

// The default a read passes for a key: the built-in value, except for the few keys
// whose read default differs (nullptr: the built-in value).
const char* languageReadDefault(std::string_view section, std::string_view key);

// The program's texts.
LanguageTexts& languageTexts();
// A read-only view of the same object languageTexts() returns. Texts loaded into it show through
// here, so it is meant for use after LoadLanguage.
inline const LanguageTexts& texts() {
    return languageTexts();
}

// The language file named by key "File" of section "Language" in the program INI
// (product name + ".ini" in the executable's folder), relative to that folder.
// Empty when there is none to load.
std::string languageFileName(const std::string& exeDir, const std::string& productName);
// Start-up: finds the language file and loads it over the built-in texts.
void LoadLanguage(const std::string& exeDir, const std::string& productName,
                  LanguageTexts& into = languageTexts());

// Composed captions.
// "Не" + " " + other in lower case ("Не использовать").
std::string negated(const LanguageTexts& t, std::string_view other);
// The main window's notify button: "Начать" + " " + "ОПОВЕЩЕНИЕ".
std::string notifyButtonCaption(const LanguageTexts& t);
// The main window's text for a disabled line: "Линия не включена".
std::string disabledLineText(const LanguageTexts& t);
// The log viewer's 16 result texts, index = result code 0 to 15.
std::array<std::string, 16> logViewerResultTexts(const LanguageTexts& t);

} // namespace zelan
