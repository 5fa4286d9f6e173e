-- A storm of legal but hostile script work: elements made, parented and destroyed inside their
-- own handlers, handlers, commands and timers added and removed while they are dispatched,
-- restarts from inside handlers, and every member of its elements called with hostile values.
local me = thisResource

-- The export keeps the resource alive from inside the script engine.
exportFunction("self", function() return me end)
exportFunction("echo", function(...) return ... end)

local cyclic = {}
cyclic.self = cyclic
cyclic[1] = cyclic
local deep = {}
local link = deep
for _ = 1, 300 do
	link.next = {}
	link = link.next
end
local hostile = {false, true, 0, -1, 2147483647, math.mininteger, math.huge, -math.huge, 0 / 0, 1e308, "",
	string.rep("\0x", 40000), {}, {1, 2, 3}, {x = 1, y = 2, z = 3}, cyclic, deep, print, coroutine.create(print), me}
local kProperties = {"position", "rotation", "parent", "name", "dimension", "syncer", "syncerId", "streamInDistance",
	"streamOutDistance", "resource", "heading", "modelIndex", "health", "armour", "velocity", "turnVelocity",
	"interior", "matrix", "locked", "lockedStatus", "engine", "skin", "colour", "radius", "size", "nonexistent"}

local function random(range)
	return math.random(-range, range)
end

-- Starting and stopping are the conductor's: a storm that stopped itself would stay stopped.
local kSpared = {start = true, stop = true, restart = true}

-- Every function of the object's class, the metamethods included, with each hostile value as
-- arguments and as `this`; then every property set to each of them.
local function poke(object)
	for name, member in pairs(getmetatable(object)) do
		if type(member) == "function" and not kSpared[name] then
			pcall(member, object)
			for _, value in ipairs(hostile) do
				pcall(member, object, value, value)
				pcall(member, value, object)
			end
		end
	end
	for _, name in ipairs(kProperties) do
		for _, value in ipairs(hostile) do
			pcall(function() object[name] = value end)
		end
	end
end

-- The game's functions with hostile arguments; whatever they make belongs to this resource.
local function pokeGame()
	for _, member in pairs(game) do
		if type(member) == "function" then
			for _, value in ipairs(hostile) do
				pcall(member, value, value, value)
			end
		end
	end
end

local function family()
	local parent = game.createObject(1337, {random(150), random(150), 3})
	for _ = 1, 3 do
		game.createObject(1337, {0, 0, 3}).parent = parent
	end
	return parent
end

local busy = false
local function smash(e)
	local parent = e.parent
	if not parent then
		return
	end
	for _, sibling in ipairs(parent.children) do
		if sibling ~= e then
			destroyElement(sibling)
		end
	end
end

-- The first child of a family to go takes its siblings with it and leaves a new family behind,
-- from inside the handler; now and then it restarts its own resource, also while that
-- resource is stopping.
local function aftermath(e)
	smash(e)
	collectgarbage("collect")
	if math.random() < 0.2 then
		family()
	end
	if math.random() < 0.05 then
		me:restart()
	end
end
addEventHandler("OnElementDestroy", function(event, e)
	if busy or e.resource ~= me then
		return
	end
	busy = true
	pcall(aftermath, e)
	busy = false
end)

-- Elements on their way to a client are now and then kept away, or destroyed as they arrive.
addEventHandler("OnElementStreamIn", function(event, e, client)
	local roll = math.random()
	if roll < 0.2 then
		event:preventDefault()
	elseif roll < 0.3 and e.resource == me then
		destroyElement(e)
	end
end)
addEventHandler("OnElementStreamOut", function(event, e, client)
	if math.random() < 0.3 then
		event:preventDefault()
	end
end)

-- Each round replaces the handlers of the event being dispatched, nests another dispatch of it
-- and churns the world.
local function onRound(event, round)
	removeEventHandler("stress.round")
	addEventHandler("stress.round", onRound)
	addEventHandler("stress.round", function() end)
	if round % 3 == 0 then
		triggerEvent("stress.round", nil, round + 1)
	end
	local parent = family()
	local vehicle = game.createVehicle(400, {random(150), random(150), 3})
	local ped = game.createPed(7, {random(150), random(150), 3})
	local blip = game.createBlipAttachedTo(ped, 0, 2, 0)
	-- The whole family, or its first child and with it the siblings.
	local roll = math.random()
	if roll < 0.3 then
		destroyElement(parent)
	elseif roll < 0.6 then
		destroyElement(parent.children[1] or parent)
	end
	if math.random() < 0.3 then
		destroyElement(vehicle)
	end
	local victims = {game.createObject(1337, {0, 0, 3}), ped, blip}
	poke(victims[math.random(#victims)])
	if round % 10 == 0 then
		poke(me)
		pokeGame()
	end
end
addEvent("stress.round")
addEventHandler("stress.round", onRound)

-- A command that replaces itself while it runs and, when a client or the console typed it,
-- types the other storm's command.
local function command(name, parameters, client)
	removeCommandHandler("storm-lua")
	addCommandHandler("storm-lua", command)
	addCommandHandler("storm-lua-" .. math.random(5), command, true)
	removeCommandHandler("storm-lua-" .. math.random(5))
	if parameters ~= "from-js" then
		setTimeout(consoleCommand, 0, "/storm-js from-lua")
	end
end
addCommandHandler("storm-lua", command)

-- Timers that clear themselves and each other and schedule more from their callbacks.
local timers = {}
local function tick()
	for i = #timers, 1, -1 do
		if math.random() < 0.5 then
			clearTimeout(timers[i])
			table.remove(timers, i)
		end
	end
	if #timers < 40 then
		timers[#timers + 1] = setTimeout(tick, math.random(0, 20))
	end
	-- Values too deep to keep are refused with an error.
	pcall(setImmediate, print, cyclic)
	timers[#timers + 1] = setImmediate(function(...) pcall(clearImmediate, timers[1] or me) end, {{1, 2}}, me)
end
setInterval(tick, 0)

print("storm-lua is raging")
