-- The sample's race flow: one race on the sample circuit from its grid to
-- its results. The races of the sample's gameplay data descend from it, so
-- the race the player starts (a quick race, a career event, a race day's
-- race, an online race) runs these handlers as its activity's.
--
-- States, in the order a race goes through them:
--   initial    the racers are prepared and placed on the race's grid;
--   loading    the world and the cars around the grid finish loading;
--   grid       the cars settle on their wheels, then the intro is asked for;
--   intro      the race's intro cinematic plays (its pre-race matchup too);
--   settle     the cars are set down on their places once more;
--   online_grid (online) each local racer is reported ready, and the race
--              goes when the game's host says its start time has come;
--   restart    the race goes back to its grid (a restart);
--   countdown  the HUD counts 3, 2, 1 and GO, then the racers go;
--   racing     each racer's laps are counted where it crosses the finish
--              line after the checkpoint's gate (the race's triggers), and it
--              finishes after its last lap;
--   over       the race ends: the racers' statistics, the event's tally and
--              rewards, and the results for the front end;
--   results    the results are up until the player leaves them.
-- Quitting from the pause menu (or the results) leaves the race for the
-- front end in every state, its computer racers leaving it with their
-- cars; a restart (pause menu, results) puts the cars back on the grid
-- from the countdown on.
--
-- Each handler below ("--@ <states> <message>") becomes one precompiled chunk
-- per state: this prelude, then the global function h_<handler's key> with
-- the arguments activity, payload and t (the activity's own table, which
-- lasts as long as the race).

-- Racer states of this flow, and the finish reasons it gives.
local kOnGrid = 6
local kRacing = 8
local kOutOfRace = 10
-- A racer that reaches the finish line with this share of the race (percent)
-- behind it has driven its laps: its race is done.
local kRaceDone = 99
-- Seconds: the cars stand on the grid this long before the intro is asked
-- for (they come down on their wheels); once the players are in, the race
-- waits this long for the others, then gives them the finish their race so
-- far foretells.
local kIntroAfter = 1
local kSettle = 0.25
local kFinishGrace = 60

local function Racers()
  return RaceStatus:GetNumRacers()
end

local function Racer(i)
  return RaceStatus:GetRacerInfoByIndex(i)
end

-- Every racer back on its grid place at rest, its race data cleared and its
-- start saved.
local function PlaceGrid()
  RaceStatus:ResetRaceData()
  RaceStatus:PlaceGrid(nil)
  RaceStatus:StateOverrideAll(kOnGrid)
  Game.SaveStartPositions()
end

-- Every racer's lap starts over: each has to pass the checkpoint's gate
-- before a crossing of the finish line ends a lap.
local function ClearLapWatch(t)
  t.watch = {}
  for i = 0, Racers() - 1 do
    t.watch[i + 1] = { gate = false }
  end
  t.playersIn = false
end

-- A racer entered one of the race's triggers: past the checkpoint's gate it
-- heads for the finish line; at the finish line after the gate its lap
-- ends, and it heads for the gate again, or, with the race's length behind
-- it, its race is done.
local function CrossTrigger(activity, t, trigger, car)
  local racer = car ~= nil and RaceStatus:GetRacerInfo(car) or nil
  if racer == nil or racer:IsFinishedRacing() then return end
  local i = racer:GetIndex()
  local w = t.watch[i + 1]
  if w == nil then return end
  if trigger == activity.checkpoint_gate then
    w.gate = true
    racer:SetNextGoal(activity.finish_line)
  elseif trigger == activity.finish_line and w.gate then
    w.gate = false
    local done = Game.GetRacerPctComplete(i + 1) >= kRaceDone
    Game.NotifyLapFinished(car, racer:GetLapsCompleted() + 1)
    if done then
      Game.NotifyRacerFinished(car)
    else
      racer:SetNextGoal(activity.checkpoint_gate)
    end
  end
end

-- The race is over when every racer is in; once the players are, the
-- grace timer ends it for the others.
local function CheckRaceEnd(t)
  if Game.AllRacersDone() then
    Game.KillTimer('finish_grace')
    ChangeState('over')
  elseif Game.AllHumanPlayersDone() and not t.playersIn then
    t.playersIn = true
    Game.SetTimer('finish_grace', kFinishGrace)
  end
end

-- Leaves the race for the front end: the computer racers leave it with
-- their cars.
local function LeaveRace()
  Game.AbandonRace()
  RaceStatus:Cleanup()
  Game.JumpToSafeHouse()
end

-- Back to the grid, and on from the countdown.
local function RestartRace(t)
  Game.KillTimer('finish_grace')
  Game.AbandonRace()
  PlaceGrid()
  ClearLapWatch(t)
  Game.HideLoadingScreen(0)
  ChangeState('restart')
end

-- GO: the race starts, every racer's clock with it.
local function StartRacing(activity, t)
  Game.StartRace(activity)
  RaceStatus:StartMasterTimer()
  for i = 0, Racers() - 1 do
    local racer = Racer(i)
    racer:SetState(kRacing)
    racer:StartRace()
    MNotifyRacerStarted('Gameplay', racer:GetSimable())
  end
  ClearLapWatch(t)
  for i = 0, Racers() - 1 do
    Racer(i):SetNextGoal(activity.checkpoint_gate)
  end
  ChangeState('racing')
end

--@ initial MStateEnter
-- The race of this activity: its racers (the event's entrants, the players
-- and the computer racers the race asks for) joined and placed on its grid.
Game.SetRaceActivity(activity)
if GHub ~= nil and not Game.IsPracticeMode() then GHub:StartEventFromKey(activity) end
GEvent:Prepare()
RaceStatus:Prepare()
RaceStatus:SetupAIRaceLine()
PlaceGrid()
ClearLapWatch(t)
RaceStatus:NotifyScriptWhenLoaded()
ChangeState('loading')

--@ loading MLoadingComplete
Game.HideLoadingScreen(0)
Game.SetTimer('grid', kIntroAfter)
ChangeState('grid')

--@ grid MNotifyTimer
if payload.Name == 'grid' then
  Game.KillTimer('grid')
  -- The intro: the cinematic chooser picks the race's scene.
  NIS.Play(nil, '(Automatic)', 'Intro', 0, '', '')
  ChangeState('intro')
end

--@ intro MNISComplete
-- The intro hands the grid back. A car the cinematic let go of carries its
-- last movements into its first steps on the grid, and how far the
-- cinematic had got depends on how long its files took to come: the cars
-- are set down on their places, and once those movements have died out,
-- set down once more, so that every race starts from the same rest.
PlaceGrid()
Game.SetTimer('settle', kSettle)
ChangeState('settle')

--@ settle MNotifyTimer
if payload.Name == 'settle' then
  Game.KillTimer('settle')
  PlaceGrid()
  if Game.IsOnlineGame() then
    ChangeState('online_grid')
  else
    ChangeState('countdown')
  end
end

-- Online, the game's host starts the race: each local racer standing on the
-- grid is reported ready, and the race goes when the host's start time
-- comes (the racers on the grid are told to begin then).
--@ online_grid MStateEnter
for i = 0, Racers() - 1 do
  local racer = Racer(i)
  if racer:GetIsLocalPlayer() then MNotifyHandicapEntered('Gameplay', racer:GetSimable()) end
end

--@ online_grid MNotifyInitiateHandicap
StartRacing(activity, t)

--@ restart MStateEnter
ChangeState('countdown')

--@ countdown MStateEnter
for i = 0, Racers() - 1 do
  Racer(i):StartCountdown()
end
-- The announcer's countdown comment.
MNotifyRaceStarted('Gameplay')

--@ countdown MCountdownDone
StartRacing(activity, t)

--@ racing MTriggerEnter
CrossTrigger(activity, t, payload.Sender, payload.Element)

--@ racing MNotifyRacerFinished
local racer = RaceStatus:GetRacerInfo(payload.Racer)
if racer ~= nil then
  racer:FinishRace(payload.Reason)
  if racer:GetIsLocalPlayer() then Game.NotifyRaceFinished(payload.Racer) end
end
CheckRaceEnd(t)

--@ racing MNotifyTimer
if payload.Name == 'finish_grace' then
  Game.KillTimer('finish_grace')
  for i = 0, Racers() - 1 do
    Racer(i):ExtrapolateFinish()
  end
  ChangeState('over')
end

--@ over MStateEnter
-- The racers still out are out of the race; then the statistics, the
-- event's tally and rewards, and the results.
for i = 0, Racers() - 1 do
  local racer = Racer(i)
  if not racer:IsFinishedRacing() then racer:FinishRace(kOutOfRace) end
  racer:PrePassStatistics()
end
RaceStatus:FinalizeStatistics()
RaceStatus:CalculateStatistics()
RaceStatus:StoreStatistics()
GEvent:Tally()
GEvent:BestowRewards()
Game.UpdateEventScores()
RaceStatus:UpdatePostRaceStats()
Game.EnterPostRaceFlow()
ChangeState('results')

--@ results MFlowReadyForOutro
LeaveRace()

--@ initial,loading,grid,intro,settle,online_grid,restart,countdown,racing,over,results MNotifyEscaped
LeaveRace()

--@ countdown,racing,over,results MRestartRace
RestartRace(t)
