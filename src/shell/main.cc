#include "shell/main_menu.h"

int main() {
  shell::run_program();
}
