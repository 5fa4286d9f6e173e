// print writes one line to the server log.

// How often everyone is reminded of /time.
const REMINDER_MILLISECONDS = 300000;
// The model /car makes when none is asked for, and how far beside the player it appears.
const DEFAULT_CAR_MODEL = 400;
const CAR_DISTANCE = 4.0;

addEventHandler("OnPlayerJoined", function(event, client) {
	message("Hi, " + client.name + "! The rules are in rules.txt; /time tells the time.", COLOUR_LIME);
});

function showTime(command, parameters, client) {
	local now = date();
	local text = format("Server time: %02d:%02d", now.hour, now.min);
	if (client)
		messageClient(text, client, COLOUR_YELLOW);
	else
		print(text);
}

// Command names are shared by all resources: the first one to claim a name keeps it.
if (!addCommandHandler("time", showTime))
	print("/time already belongs to another resource");

// One car per player, by client index: a new one replaces the old, so nobody can fill the
// world with cars.
carsOfClients <- {};

function removeCar(client) {
	if (!(client.index in carsOfClients))
		return;
	local car = carsOfClients.rawdelete(client.index);
	if (car.id != INVALID_NETWORK_ID)
		destroyElement(car);
}

function modelAskedFor(parameters) {
	try {
		return parameters.tointeger();
	} catch (error) {
		return DEFAULT_CAR_MODEL;
	}
}

function makeCar(command, parameters, client) {
	if (!client) {
		print("/car is for players");
		return;
	}
	local player = client.player;
	if (!player) {
		messageClient("You are not in the world yet.", client, COLOUR_RED);
		return;
	}
	local model = modelAskedFor(parameters);
	local position = player.position;
	local heading = player.heading;
	// To the player's right, facing the same way.
	local spot = Vec3(position.x + cos(heading) * CAR_DISTANCE, position.y + sin(heading) * CAR_DISTANCE, position.z);
	removeCar(client);
	local car;
	try {
		car = game.createVehicle(model, spot);
	} catch (error) {
		messageClient("No car for you: " + error, client, COLOUR_RED);
		return;
	}
	car.heading = heading;
	carsOfClients[client.index] <- car;
	messageClient("Here is your car (model " + model + ").", client, COLOUR_YELLOW);
}

if (!addCommandHandler("car", makeCar))
	print("/car already belongs to another resource");

addEventHandler("OnPlayerQuit", function(event, client) {
	removeCar(client);
});

setInterval(function() {
	message("Type /time to see the server's clock.", COLOUR_SKYBLUE);
}, REMINDER_MILLISECONDS);

print(thisResource.name + " is greeting players");
