"use strict";

// Runs on each client: the server sends it with the resource information.
console.log("greeter-js: the welcome text is files/welcome.txt");
