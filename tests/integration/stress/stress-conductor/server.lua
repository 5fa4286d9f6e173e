-- Conducts the stress run, which the command "stress" begins: one round a frame. It restarts the storm resources now and then,
-- from its timer and from inside destroy handlers, calls what they export with hostile
-- arguments and tells them each round has come. After the last round it stops them and says so.
local kRounds = 200
local kStorms = {"storm-lua", "storm-js"}
local round = 0

local cyclic = {}
cyclic.self = cyclic
local hostile = {false, 0, -1, math.maxinteger, math.huge, 0 / 0, "", string.rep("\0x", 4000), {}, {1, 2, 3},
	cyclic, print, coroutine.create(print), thisResource}

addEvent("stress.round")

-- Everyone who joins is put in the middle of the storm.
addEventHandler("OnPlayerJoined", function(event, client)
	spawnPlayer(client, {0, 0, 3}, 0, 0)
end)

-- A storm element that goes now and then takes its resource down and up again with it,
-- while that resource may be stopping already.
addEventHandler("OnElementDestroy", function(event, element)
	local resource = element.resource
	if resource and resource ~= thisResource and round % 7 == 0 then
		resource:restart()
	end
end)

local ticker
local function conduct()
	round = round + 1
	local storm = findResourceByName(kStorms[round % #kStorms + 1])
	-- A start that failed (a script error in a storm of errors) leaves it stopped.
	if not storm.isStarted and not storm.isStarting then
		storm:start()
	elseif round % 25 == 0 then
		storm:restart()
	elseif round % 40 == 0 then
		consoleCommand("/restart " .. storm.name)
	end
	for _, export in pairs(storm.exports) do
		pcall(export)
		for _, value in ipairs(hostile) do
			pcall(export, value, value)
		end
	end
	-- An object of the storms goes from outside their own scripts, family and all.
	local objects = getElementsByType(ELEMENT_OBJECT)
	if #objects > 0 then
		destroyElement(objects[math.random(#objects)])
	end
	triggerEvent("stress.round", nil, round)
	if round >= kRounds then
		clearInterval(ticker)
		for _, name in ipairs(kStorms) do
			findResourceByName(name):stop()
		end
		print("stress done after " .. round .. " rounds")
	end
end

addCommandHandler("stress", function()
	ticker = setInterval(conduct, 0)
end)
