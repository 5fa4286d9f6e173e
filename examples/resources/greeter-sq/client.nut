// Runs on each client: the server sends it with the resource information.
print("greeter-sq: the rules are in files/rules.txt");
