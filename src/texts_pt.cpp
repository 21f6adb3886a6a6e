/*
 * texts_pt.cpp - the Brazilian Portuguese texts, for Portuguese of any
 * country.
 *
 * Glossary, the words of a Brazilian Windows: Install - Instalar; Cancel -
 * Cancelar; Close - Fechar; Browse... - Procurar...; Retry - Repetir;
 * Yes/No - Sim/Não; setup - instalação, programa de instalação; uninstall -
 * desinstalação, desinstalar; shortcut - atalho; folder - pasta; install
 * folder - pasta de instalação; drive - unidade; Start menu - menu Iniciar;
 * desktop - área de trabalho; disc image - imagem de disco; error - erro.
 * The player is addressed as "você". Buttons are named in "...".
 */
#include "texts.h"

// The Portuguese strings, paired with TX_ identifiers. Being static, the array named entries stays
// local to this file, beside the arrays of the same name in the other language files. Quoted
// button names such as \"Repetir\" and \"Instalar\" use the ASCII quote, so each needs a
// backslash, or the literal would end early. TX_HELP joins many adjacent literals and breaks its
// lines by hand with \n. The %s and %lu placeholders are printf-style conversions, to be kept once
// each and unchanged in any rewording.
static const text_entry entries[] = {
    {TX_SETUP_CAPTION, "Instalação de The Kelpmire"},
    {TX_UNINSTALL_CAPTION, "Desinstalação de The Kelpmire"},
    {TX_HELP, "kelpmire_setup.exe [/silent] [/cd ORIGEM]\n"
              "  [/dir PASTA] [/nodesktop] [/nostartmenu]\n"
              "\n"
              "Sem /silent, a instalação abre a sua janela,\n"
              "com /cd e /dir já preenchidos.\n"
              "\n"
              "/silent: instalar sem a janela.\n"
              "/cd ORIGEM: o CD do jogo, como unidade\n"
              "  (D:\\), como pasta com uma cópia do CD,\n"
              "  como imagem .iso, como arquivo .cue com\n"
              "  sua imagem .bin, ou como imagem Nero .nrg,\n"
              "  Alcohol .mds, CloneCD .ccd ou\n"
              "  DiscJuggler .cdi. Sem /cd, a instalação\n"
              "  procura nas unidades de CD-ROM e depois\n"
              "  uma imagem de disco na sua própria pasta,\n"
              "  e por fim a cópia do CD na pasta de\n"
              "  instalação.\n"
              "/dir PASTA: a pasta de instalação, por\n"
              "  padrão a da instalação anterior, senão\n"
              "  C:\\Games\\The Kelpmire PC.\n"
              "/nodesktop: sem atalho na área de trabalho.\n"
              "/nostartmenu: sem atalho no menu Iniciar.\n"
              "  (Esses dois só valem com /silent.)\n"
              "/? (ou -?, /h, /help): esta ajuda.\n"
              "\n"
              "Um valor com espaços vai entre aspas:\n"
              "  kelpmire_setup.exe /silent /dir \"D:\\My Games\"\n"
              "\n"
              "Código de saída: 0 quando o jogo foi\n"
              "instalado, a janela foi fechada ou esta ajuda\n"
              "foi mostrada; 1 quando uma instalação com\n"
              "/silent falhou ou foi interrompida.\n"
              "\n"
              "Log: kelpmire_setup.log na pasta temporária\n"
              "do usuário (%TEMP%), novo a cada execução.\n"
              "\n"
              "Para remover o jogo, o Windows executa o\n"
              "desinstalador na pasta de instalação:\n"
              "  uninstall.exe /uninstall [/quiet]\n"
              "/quiet: remove sem perguntar e sem a\n"
              "mensagem final.\n"
              "O desinstalador termina quando o jogo foi\n"
              "removido. Código de saída: 0 se o jogo foi\n"
              "removido ou se a resposta à pergunta foi Não;\n"
              "1 se algo ficar (o jogo em execução, um arquivo\n"
              "em uso, uma permissão que falta, nenhuma\n"
              "instalação na pasta) ou se a desinstalação não\n"
              "pôde ser iniciada."},
    {TX_ALREADY_RUNNING, "A instalação de The Kelpmire já está em execução."},
    {TX_WINDOW_TITLE, "The Kelpmire - Instalação Quorvane"},
    {TX_INTRO, "Instala The Kelpmire como um jogo nativo do Windows.\nVocê precisa da sua cópia de The Kelpmire: o CD, "
               "uma imagem ISO / BIN+CUE ou uma pasta copiada."},
    {TX_CD_LABEL, "CD:"},
    {TX_IMAGE_BUTTON, "Imagem..."},
    {TX_FOLDER_BUTTON, "Pasta..."},
    {TX_DIR_LABEL, "Instalar em:"},
    {TX_BROWSE_BUTTON, "Procurar..."},
    {TX_STARTMENU_CHECK, "Atalho no menu Iniciar"},
    {TX_DESKTOP_CHECK, "Atalho na área de trabalho"},
    {TX_INSTALL_BUTTON, "Instalar"},
    {TX_PLAY_BUTTON, "Jogar"},
    {TX_CANCEL_BUTTON, "Cancelar"},
    {TX_CLOSE_BUTTON, "Fechar"},
    {TX_READY, "Pronto. São necessários cerca de 500 MB de espaço livre."},
    {TX_INSTALLING, "Instalando..."},
    {TX_INSTALLED, "The Kelpmire está instalado."},
    {TX_FAILED, "A instalação não foi concluída. Veja as mensagens acima."},
    {TX_REMOVING, "Removendo o que foi instalado..."},
    {TX_IMAGE_TITLE, "CD de The Kelpmire"},
    {TX_IMAGE_FILTER, "Imagens de CD (*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi)"},
    {TX_ALL_FILES, "Todos os arquivos"},
    {TX_DISC_FOLDER_TITLE, "CD de The Kelpmire (unidade ou pasta)"},
    {TX_DIR_TITLE, "Pasta de instalação"},
    {TX_SHUTDOWN_REASON, "Instalando The Kelpmire."},
    {TX_CHOOSE_BOTH, "Escolha o CD e a pasta de instalação."},
    {TX_NOT_STARTED, "Não foi possível iniciar a instalação."},
    {TX_PLAY_FAILED, "Não foi possível iniciar The Kelpmire (erro %lu)."},
    {TX_STOP_QUESTION, "Interromper a instalação?"},
    {TX_HELD_FILE, "Não é possível gravar %s: outro programa está usando o arquivo.\n\nFeche esse programa e clique "
                   "em \"Repetir\", ou clique em \"Cancelar\" para interromper a instalação."},
    {TX_GAME_RUNNING, "The Kelpmire está em execução a partir de %s.\n\nFeche o jogo e clique em \"Repetir\", ou "
                      "clique em \"Cancelar\" para interromper a instalação."},
    {TX_DISC_UNREADABLE, "Não é possível ler %s do CD do jogo.\n\nLimpe o disco, coloque-o de volta na unidade e clique "
                         "em \"Repetir\", ou clique em \"Cancelar\" para interromper a instalação."},
    {TX_HD_COPY_FAILED, "Não foi possível copiar os arquivos do jogo do CD."},
    {TX_UNINSTALL_QUESTION, "Remover The Kelpmire (Quorvane) e os jogos salvos?"},
    {TX_UNINSTALL_NOT_STARTED, "Não foi possível iniciar a desinstalação (erro %lu)."},
    {TX_UNINSTALL_DONE, "The Kelpmire foi removido."},
    {TX_UNINSTALL_RUNNING, "The Kelpmire ainda está em execução. Feche o jogo e execute a desinstalação novamente."},
    {TX_UNINSTALL_DENIED, "Não foi possível remover alguns arquivos de The Kelpmire: você não tem permissão para "
                          "alterar %s. Execute a desinstalação como administrador."},
    {TX_UNINSTALL_PARTIAL, "Não foi possível remover alguns arquivos de The Kelpmire. Feche o jogo e execute a "
                           "desinstalação novamente."},
    {TX_UNINSTALL_NOT_FOUND, "Não há nenhuma instalação de The Kelpmire em %s."},
    {TX_LOOKING, "Procurando o CD do jogo..."},
    {TX_FOUND, "CD do jogo encontrado em %s."},
    {TX_OWN_COPY, "The Kelpmire está instalado nesta pasta: \"Instalar\" o atualiza sem o CD."},
    {TX_FAILED_LEFT, "A instalação não foi concluída e alguns de seus arquivos não puderam ser removidos. Veja as mensagens acima."},
    {TX_UNINSTALL_SETUP_RUNNING, "A instalação de The Kelpmire está em execução. Aguarde o término e execute a desinstalação novamente."},
};

// Because of extern, texts_pt keeps external linkage and other files can name it; a const object
// at namespace scope would otherwise be local to this file in C++. sizeof entries / sizeof
// entries[0] gives 48 for the array above, computed at compile time so that it stays right after
// any edit to the list. The tag "pt" and the value 0x16 are fixed constants set in this line.
extern const text_table texts_pt = {0x16, "pt", entries, sizeof entries / sizeof entries[0]};
