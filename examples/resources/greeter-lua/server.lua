-- How often everyone is reminded of /time.
local reminderMilliseconds = 5 * 60 * 1000

addEventHandler("OnPlayerJoined", function(event, client)
	message("Hello, " .. client.name .. "! The rules are in rules.txt; /time tells the time.", COLOUR_LIME)
end)

local function showTime(command, parameters, client)
	local text = "Server time: " .. os.date("%H:%M")
	if client then
		messageClient(text, client, COLOUR_YELLOW)
	else
		print(text)
	end
end

-- Command names are shared by all resources: the first one to claim a name keeps it.
if not addCommandHandler("time", showTime) then
	print("/time already belongs to another resource")
end

-- The model /car makes when none is asked for, and how far beside the player it appears.
local defaultCarModel = 400
local carDistance = 4
-- One car per player: a new one replaces the old, so nobody can fill the world with cars.
local carsOfClients = {}

local function removeCar(client)
	local car = carsOfClients[client.index]
	if car and car.id ~= INVALID_NETWORK_ID then
		destroyElement(car)
	end
	carsOfClients[client.index] = nil
end

local function makeCar(command, parameters, client)
	if not client then
		print("/car is for players")
		return
	end
	local player = client.player
	if not player then
		messageClient("You are not in the world yet.", client, COLOUR_RED)
		return
	end
	local model = math.tointeger(tonumber(parameters or "")) or defaultCarModel
	local position = player.position
	local heading = player.heading
	-- To the player's right, facing the same way.
	local spot = {position.x + math.cos(heading) * carDistance, position.y + math.sin(heading) * carDistance, position.z}
	removeCar(client)
	local made, car = pcall(game.createVehicle, model, spot)
	if not made then
		messageClient("No car for you: " .. tostring(car), client, COLOUR_RED)
		return
	end
	car.heading = heading
	carsOfClients[client.index] = car
	messageClient("Here is your car (model " .. model .. ").", client, COLOUR_YELLOW)
end

if not addCommandHandler("car", makeCar) then
	print("/car already belongs to another resource")
end

addEventHandler("OnPlayerQuit", function(event, client)
	removeCar(client)
end)

setInterval(function()
	message("Type /time to see the server's clock.", COLOUR_SKYBLUE)
end, reminderMilliseconds)

print(thisResource.name .. " is greeting players")
