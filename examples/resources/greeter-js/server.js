"use strict";

// How often everyone is reminded of /time.
const kReminderMilliseconds = 5 * 60 * 1000;

function twoDigits(number) {
	return String(number).padStart(2, "0");
}

// Where players come into the world: a few spots around the square, each with the heading
// (radians) that faces its middle.
const kSpawnPoints = [
	{ position: [0, 0, 3], heading: 0 },
	{ position: [12, 0, 3], heading: Math.PI / 2 },
	{ position: [0, 12, 3], heading: Math.PI },
	{ position: [-12, 0, 3], heading: -Math.PI / 2 },
];
const kPlayerModel = 0;
// Each player's mark on the radar has the colour of its spawn point.
const kBlipColours = [COLOUR_RED, COLOUR_LIME, COLOUR_YELLOW, COLOUR_SKYBLUE];

function spawn(client) {
	const point = kSpawnPoints[client.index % kSpawnPoints.length];
	spawnPlayer(client, point.position, point.heading, kPlayerModel);
}

addEventHandler("OnPlayerJoined", (event, client) => {
	message(`Welcome, ${client.name}! Type /time to see the server's clock, /car for a car.`, COLOUR_LIME);
	spawn(client);
});

// Every player in the world gets its mark; the mark goes with its player.
addEventHandler("OnPedSpawn", (event, ped) => {
	if (!ped.isType(ELEMENT_PLAYER))
		return;
	const client = getClientFromPlayerElement(ped);
	const colour = kBlipColours[(client ? client.index : 0) % kBlipColours.length];
	game.createBlipAttachedTo(ped, 0, 2, colour);
});

addCommandHandler("respawn", (command, parameters, client) => {
	if (client)
		spawn(client);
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
