"use strict";

// How often everyone is reminded of /time.
const kReminderMilliseconds = 5 * 60 * 1000;

function twoDigits(number) {
	return String(number).padStart(2, "0");
}

addEventHandler("OnPlayerJoined", (event, client) => {
	message(`Welcome, ${client.name}! Type /time to see the server's clock.`, COLOUR_LIME);
});

addCommandHandler("time", (command, parameters, client) => {
	const now = new Date();
	const text = `Server time: ${twoDigits(now.getHours())}:${twoDigits(now.getMinutes())}`;
	if (client)
		messageClient(text, client, COLOUR_YELLOW);
	else
		console.log(text);
});

setInterval(() => {
	message("Type /time to see the server's clock.", COLOUR_SKYBLUE);
}, kReminderMilliseconds);

console.log(`${thisResource.name} is greeting players`);
