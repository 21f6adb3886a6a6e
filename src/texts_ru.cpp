/*
 * texts_ru.cpp - the Russian texts.
 *
 * Glossary, the words of a Russian Windows: Install - Установить; Cancel -
 * Отмена; Close - Закрыть; Browse... - Обзор...; Retry - Повторить; Yes/No -
 * Да/Нет; setup - программа установки, установка; uninstall - удаление,
 * удалить; shortcut - ярлык; folder - папка; install folder - папка
 * установки; drive - дисковод, диск; Start menu - меню «Пуск»; desktop -
 * рабочий стол; disc image - образ диска; error - ошибка. The player is
 * addressed as «вы». Buttons are named in «...».
 */
#include "texts.h"

// Each entry pairs a text id with its Russian string. The conversions in a string must match in
// kind and order what the callers pass: uninstall_stage2 fills the %s of TX_UNINSTALL_DENIED and
// TX_UNINSTALL_NOT_FOUND with a path already converted to UTF-8, and uninstall_stage1 fills the
// %lu of TX_UNINSTALL_NOT_STARTED with the unsigned long from pf_last_error. uninstall_stage1
// formats that text into 400 bytes, and each Cyrillic letter takes two bytes in UTF-8, so a longer
// wording is cut by snprintf rather than overflowing.
static const text_entry entries[] = {
    {TX_SETUP_CAPTION, "Установка The Kelpmire"},
    {TX_UNINSTALL_CAPTION, "Удаление The Kelpmire"},
    {TX_HELP, "kelpmire_setup.exe [/silent] [/cd ИСТОЧНИК]\n"
              "  [/dir ПАПКА] [/nodesktop] [/nostartmenu]\n"
              "\n"
              "Без /silent программа установки открывает\n"
              "своё окно с заполненными /cd и /dir.\n"
              "\n"
              "/silent: установка без окна.\n"
              "/cd ИСТОЧНИК: диск с игрой — дисковод (D:\\),\n"
              "  папка с копией диска, образ .iso, файл .cue\n"
              "  с образом .bin или образ Nero .nrg,\n"
              "  Alcohol .mds, CloneCD .ccd или\n"
              "  DiscJuggler .cdi. Без /cd программа ищет\n"
              "  диск в дисководах CD-ROM, а затем образ\n"
              "  диска в своей папке, а затем копию диска\n"
              "  в папке установки.\n"
              "/dir ПАПКА: папка установки, по умолчанию\n"
              "  папка прежней установки, иначе\n"
              "  C:\\Games\\The Kelpmire PC.\n"
              "/nodesktop: без ярлыка на рабочем столе.\n"
              "/nostartmenu: без ярлыка в меню «Пуск».\n"
              "  (Оба действуют только вместе с /silent.)\n"
              "/? (или -?, /h, /help): эта справка.\n"
              "\n"
              "Значение с пробелами заключается в кавычки:\n"
              "  kelpmire_setup.exe /silent /dir \"D:\\My Games\"\n"
              "\n"
              "Код выхода: 0, если игра установлена, окно\n"
              "закрыто или показана эта справка; 1, если\n"
              "установка с /silent не удалась или была\n"
              "прервана.\n"
              "\n"
              "Журнал: kelpmire_setup.log во временной\n"
              "папке пользователя (%TEMP%), создаётся\n"
              "заново при каждом запуске.\n"
              "\n"
              "Чтобы удалить игру, Windows запускает\n"
              "программу удаления из папки установки:\n"
              "  uninstall.exe /uninstall [/quiet]\n"
              "/quiet: удаление без вопроса и без\n"
              "итогового сообщения.\n"
              "Программа удаления завершается, когда игра\n"
              "удалена. Код выхода: 0, если игра удалена или\n"
              "на вопрос ответили «Нет»; 1, если что-то\n"
              "осталось (игра запущена, файл используется,\n"
              "не хватает прав, в папке нет установки) или\n"
              "удаление не удалось запустить."},
    {TX_ALREADY_RUNNING, "Программа установки The Kelpmire уже запущена."},
    {TX_WINDOW_TITLE, "The Kelpmire - установка Quorvane"},
    {TX_INTRO, "Установка The Kelpmire как обычной игры для Windows.\nНужна ваша копия The Kelpmire: компакт-диск, "
               "образ ISO / BIN+CUE или скопированная папка."},
    {TX_CD_LABEL, "Диск:"},
    {TX_IMAGE_BUTTON, "Образ..."},
    {TX_FOLDER_BUTTON, "Папка..."},
    {TX_DIR_LABEL, "Установить в:"},
    {TX_BROWSE_BUTTON, "Обзор..."},
    {TX_STARTMENU_CHECK, "Ярлык в меню «Пуск»"},
    {TX_DESKTOP_CHECK, "Ярлык на рабочем столе"},
    {TX_INSTALL_BUTTON, "Установить"},
    {TX_PLAY_BUTTON, "Играть"},
    {TX_CANCEL_BUTTON, "Отмена"},
    {TX_CLOSE_BUTTON, "Закрыть"},
    {TX_READY, "Готово к установке. Нужно около 500 МБ свободного места."},
    {TX_INSTALLING, "Установка..."},
    {TX_INSTALLED, "The Kelpmire установлена."},
    {TX_FAILED, "Установка не завершена — причины указаны в сообщениях выше."},
    {TX_REMOVING, "Удаление установленных файлов..."},
    {TX_IMAGE_TITLE, "Диск The Kelpmire"},
    {TX_IMAGE_FILTER, "Образы дисков (*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi)"},
    {TX_ALL_FILES, "Все файлы"},
    {TX_DISC_FOLDER_TITLE, "Диск The Kelpmire (дисковод или папка)"},
    {TX_DIR_TITLE, "Папка установки"},
    {TX_SHUTDOWN_REASON, "Идёт установка The Kelpmire."},
    {TX_CHOOSE_BOTH, "Выберите диск и папку установки."},
    {TX_NOT_STARTED, "Не удалось начать установку."},
    {TX_PLAY_FAILED, "Не удалось запустить The Kelpmire (ошибка %lu)."},
    {TX_STOP_QUESTION, "Прервать установку?"},
    {TX_HELD_FILE, "Не удаётся записать %s: файл используется другой программой.\n\nЗакройте эту программу и "
                   "нажмите «Повторить» или нажмите «Отмена», чтобы прервать установку."},
    {TX_GAME_RUNNING, "The Kelpmire запущена из папки %s.\n\nЗакройте игру и нажмите «Повторить» или нажмите "
                      "«Отмена», чтобы прервать установку."},
    {TX_DISC_UNREADABLE, "Не удаётся прочитать %s с диска игры.\n\nПротрите диск, снова вставьте его в дисковод и "
                         "нажмите «Повторить» или нажмите «Отмена», чтобы прервать установку."},
    {TX_HD_COPY_FAILED, "Не удалось скопировать файлы игры с компакт-диска."},
    {TX_UNINSTALL_QUESTION, "Удалить The Kelpmire (Quorvane) и сохранённые игры?"},
    {TX_UNINSTALL_NOT_STARTED, "Не удалось начать удаление (ошибка %lu)."},
    {TX_UNINSTALL_DONE, "The Kelpmire удалена."},
    {TX_UNINSTALL_RUNNING, "The Kelpmire всё ещё запущена. Закройте игру и запустите удаление снова."},
    {TX_UNINSTALL_DENIED, "Не удалось удалить некоторые файлы The Kelpmire: у вас нет прав на изменение %s. "
                          "Запустите удаление от имени администратора."},
    {TX_UNINSTALL_PARTIAL, "Не удалось удалить некоторые файлы The Kelpmire. Закройте игру и запустите удаление "
                           "снова."},
    {TX_UNINSTALL_NOT_FOUND, "В папке %s нет установленной The Kelpmire."},
    {TX_LOOKING, "Поиск диска с игрой..."},
    {TX_FOUND, "Диск с игрой найден в дисководе %s."},
    {TX_OWN_COPY, "The Kelpmire установлена в этой папке: кнопка «Установить» обновит её без диска."},
    {TX_FAILED_LEFT, "Установка не завершена, и некоторые её файлы не удалось удалить — причины указаны в сообщениях выше."},
    {TX_UNINSTALL_SETUP_RUNNING, "Программа установки The Kelpmire сейчас работает. Дождитесь её завершения и запустите удаление снова."},
};

// The entry count is computed with sizeof, so an entry added to or taken from entries is counted
// without any change here; the table ties that array to the tag "ru".
extern const text_table texts_ru = {0x19, "ru", entries, sizeof entries / sizeof entries[0]};
