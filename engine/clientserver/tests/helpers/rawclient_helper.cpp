// A client process for the server tests: connects to the server on loopback
// at the port given, logs in as the user and password given, opens the
// database given, says "ready" and then waits for its standard input to end
// (or to be killed, which is what the tests do to it).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "foundation/engine/engineinstance.h"
#include "clientserver/tests/rawclient.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: rawclient_helper PORT USER PASSWORD DATABASE\n";
    return 2;
  }
  kelvor::TEngineInstanceUser engine;
  kelvor::wiretest::TRawClient client(engine.Engine(), std::atoi(argv[1]));
  if (client.Connect().Code != 0 || client.Login(argv[2], argv[3]).Code != 0 || client.OpenDatabase(argv[4]) == 0) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  std::cout << "ready " << client.SessionID() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
