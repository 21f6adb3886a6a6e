/*
 * texts_es.cpp - the Spanish texts.
 *
 * Glossary, the words of a Spanish Windows: Install - Instalar; Cancel -
 * Cancelar; Close - Cerrar; Browse... - Examinar...; Retry - Reintentar;
 * Yes/No - Sí/No; setup - programa de instalación, instalación; uninstall -
 * desinstalación, desinstalar; shortcut - acceso directo; folder - carpeta;
 * install folder - carpeta de instalación; drive - unidad; Start menu - menú
 * Inicio; desktop - escritorio; disc image - imagen de disco; error - error.
 * The player is addressed as "usted". Buttons are named in "...".
 */
#include "texts.h"

// Each entry pairs a TX_ identifier with its Spanish string. Because the array is static, it is
// private to this file, so every language file can name its own array entries without a clash at
// link time. Adjacent literals, as in TX_HELP, are joined by the compiler into one string whose
// lines are broken by hand with \n, so any change in wording needs the breaks redone by hand. The
// %s in six entries and the %lu in two are printf-style conversions: keep each one exactly once
// and unchanged, because such a call matches its arguments by order and type.
static const text_entry entries[] = {
    {TX_SETUP_CAPTION, "Instalación de The Kelpmire"},
    {TX_UNINSTALL_CAPTION, "Desinstalación de The Kelpmire"},
    {TX_HELP, "kelpmire_setup.exe [/silent] [/cd ORIGEN]\n"
              "  [/dir CARPETA] [/nodesktop] [/nostartmenu]\n"
              "\n"
              "Sin /silent, el programa de instalación abre\n"
              "su ventana, con /cd y /dir ya rellenados.\n"
              "\n"
              "/silent: instalar sin la ventana.\n"
              "/cd ORIGEN: el CD del juego, como unidad\n"
              "  (D:\\), como carpeta con una copia del CD,\n"
              "  como imagen .iso, como archivo .cue con su\n"
              "  imagen .bin, o como imagen Nero .nrg,\n"
              "  Alcohol .mds, CloneCD .ccd o\n"
              "  DiscJuggler .cdi. Sin /cd, el programa\n"
              "  busca en las unidades de CD-ROM y luego\n"
              "  una imagen de disco junto a sí mismo, y\n"
              "  luego la copia del CD en la carpeta de\n"
              "  instalación.\n"
              "/dir CARPETA: la carpeta de instalación,\n"
              "  de forma predeterminada la de la\n"
              "  instalación anterior o, si no,\n"
              "  C:\\Games\\The Kelpmire PC.\n"
              "/nodesktop: sin acceso directo en el escritorio.\n"
              "/nostartmenu: sin acceso directo en el\n"
              "  menú Inicio.\n"
              "  (Estas dos solo valen con /silent.)\n"
              "/? (o -?, /h, /help): esta ayuda.\n"
              "\n"
              "Un valor con espacios va entre comillas:\n"
              "  kelpmire_setup.exe /silent /dir \"D:\\My Games\"\n"
              "\n"
              "Código de salida: 0 si el juego se instaló,\n"
              "se cerró la ventana o se mostró esta ayuda;\n"
              "1 si una instalación con /silent falló o se\n"
              "detuvo.\n"
              "\n"
              "Registro: kelpmire_setup.log en la carpeta\n"
              "temporal del usuario (%TEMP%), nuevo en\n"
              "cada ejecución.\n"
              "\n"
              "Para quitar el juego, Windows ejecuta el\n"
              "desinstalador de la carpeta de instalación:\n"
              "  uninstall.exe /uninstall [/quiet]\n"
              "/quiet: quitarlo sin preguntar y sin el\n"
              "mensaje final.\n"
              "La desinstalación termina cuando el juego se\n"
              "ha quitado. Código de salida: 0 si el juego se\n"
              "quitó o si se respondió No a la pregunta; 1 si\n"
              "algo queda (el juego en ejecución, un archivo\n"
              "en uso, un permiso que falta, ninguna\n"
              "instalación en la carpeta) o si no se pudo\n"
              "iniciar la desinstalación."},
    {TX_ALREADY_RUNNING, "La instalación de The Kelpmire ya se está ejecutando."},
    {TX_WINDOW_TITLE, "The Kelpmire - Instalación de Quorvane"},
    {TX_INTRO, "Instala The Kelpmire como juego nativo de Windows.\nNecesita su copia de The Kelpmire: el CD, una "
               "imagen ISO / BIN+CUE o una carpeta copiada."},
    {TX_CD_LABEL, "CD:"},
    {TX_IMAGE_BUTTON, "Imagen..."},
    {TX_FOLDER_BUTTON, "Carpeta..."},
    {TX_DIR_LABEL, "Instalar en:"},
    {TX_BROWSE_BUTTON, "Examinar..."},
    {TX_STARTMENU_CHECK, "Acceso directo en el menú Inicio"},
    {TX_DESKTOP_CHECK, "Acceso directo en el escritorio"},
    {TX_INSTALL_BUTTON, "Instalar"},
    {TX_PLAY_BUTTON, "Jugar"},
    {TX_CANCEL_BUTTON, "Cancelar"},
    {TX_CLOSE_BUTTON, "Cerrar"},
    {TX_READY, "Listo. Se necesitan unos 500 MB de espacio libre."},
    {TX_INSTALLING, "Instalando..."},
    {TX_INSTALLED, "The Kelpmire está instalado."},
    {TX_FAILED, "La instalación no se completó. Consulte los mensajes de arriba."},
    {TX_REMOVING, "Quitando lo que se instaló..."},
    {TX_IMAGE_TITLE, "CD de The Kelpmire"},
    {TX_IMAGE_FILTER, "Imágenes de CD (*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi)"},
    {TX_ALL_FILES, "Todos los archivos"},
    {TX_DISC_FOLDER_TITLE, "CD de The Kelpmire (unidad o carpeta)"},
    {TX_DIR_TITLE, "Carpeta de instalación"},
    {TX_SHUTDOWN_REASON, "Instalando The Kelpmire."},
    {TX_CHOOSE_BOTH, "Elija el CD y la carpeta de instalación."},
    {TX_NOT_STARTED, "No se pudo iniciar la instalación."},
    {TX_PLAY_FAILED, "No se pudo iniciar The Kelpmire (error %lu)."},
    {TX_STOP_QUESTION, "¿Detener la instalación?"},
    {TX_HELD_FILE, "No se puede escribir %s: otro programa lo está usando.\n\nCierre ese programa y haga clic en "
                   "\"Reintentar\", o haga clic en \"Cancelar\" para detener la instalación."},
    {TX_GAME_RUNNING, "The Kelpmire se está ejecutando desde %s.\n\nCierre el juego y haga clic en \"Reintentar\", o "
                      "haga clic en \"Cancelar\" para detener la instalación."},
    {TX_DISC_UNREADABLE, "No se puede leer %s del CD del juego.\n\nLimpie el disco, vuelva a ponerlo en la unidad y "
                         "haga clic en \"Reintentar\", o haga clic en \"Cancelar\" para detener la instalación."},
    {TX_HD_COPY_FAILED, "No se pudieron copiar los archivos del juego desde el CD."},
    {TX_UNINSTALL_QUESTION, "¿Quitar The Kelpmire (Quorvane) y sus partidas guardadas?"},
    {TX_UNINSTALL_NOT_STARTED, "No se pudo iniciar la desinstalación (error %lu)."},
    {TX_UNINSTALL_DONE, "The Kelpmire se ha quitado."},
    {TX_UNINSTALL_RUNNING, "The Kelpmire todavía se está ejecutando. Ciérrelo y vuelva a ejecutar la "
                           "desinstalación."},
    {TX_UNINSTALL_DENIED, "No se pudieron quitar algunos archivos de The Kelpmire: no tiene permiso para modificar "
                          "%s. Ejecute la desinstalación como administrador."},
    {TX_UNINSTALL_PARTIAL, "No se pudieron quitar algunos archivos de The Kelpmire. Cierre el juego y vuelva a "
                           "ejecutar la desinstalación."},
    {TX_UNINSTALL_NOT_FOUND, "No hay ninguna instalación de The Kelpmire en %s."},
    {TX_LOOKING, "Buscando el CD del juego..."},
    {TX_FOUND, "Se encontró el CD del juego en %s."},
    {TX_OWN_COPY, "The Kelpmire está instalado en esta carpeta: «Instalar» lo actualiza sin el CD."},
    {TX_FAILED_LEFT, "La instalación no se completó y algunos de sus archivos no se pudieron quitar. Consulte los mensajes de arriba."},
    {TX_UNINSTALL_SETUP_RUNNING, "La instalación de The Kelpmire se está ejecutando. Espere a que termine y vuelva a ejecutar la desinstalación."},
};

// extern overrides the internal linkage that a namespace-scope const object would otherwise have
// in C++, so other files can reach texts_es by name. The count is sizeof entries / sizeof
// entries[0], worked out at compile time. With the 48 entries above it is 48, and adding or
// dropping an entry changes it with no other edit. The table carries the tag "es" beside the
// number 0x0a; both are plain constants set only here.
extern const text_table texts_es = {0x0a, "es", entries, sizeof entries / sizeof entries[0]};
