<?xml version="1.0" encoding="UTF-8"?>
<!-- The projector pattern calibration ("projCalibReport.xml"): the title
     block, the beams the run calibrated against the minimum it needed and
     the figures of its steps, the pictures of the beam table's residuals and
     of the beam lines about the projector centre, then every value. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:import href="../CalibrationReport/CalibrationReport.xsl"/>
  <xsl:variable name="report-title" select="lbl:text('IDS_REPORT_PROJECTOR_TITLE')"/>
  <xsl:variable name="report-css" select="'htmlfiles/ProjCalib.css'"/>
  <xsl:variable name="r" select="/Container"/>

  <xsl:template name="row">
    <xsl:param name="label"/>
    <xsl:param name="key"/>
    <xsl:param name="unit" select="''"/>
    <xsl:param name="pattern" select="'0.000'"/>
    <xsl:param name="scale" select="1"/>
    <tr>
      <td class="key"><xsl:value-of select="$label"/></td>
      <td class="number"><xsl:call-template name="number">
        <xsl:with-param name="value" select="$r/Value[@name=$key]"/><xsl:with-param name="unit" select="$unit"/>
        <xsl:with-param name="pattern" select="$pattern"/><xsl:with-param name="scale" select="$scale"/>
        <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/>
      </xsl:call-template></td>
    </tr>
  </xsl:template>

  <!-- A point of several values in one cell: "x, y, z". -->
  <xsl:template name="point-row">
    <xsl:param name="label"/>
    <xsl:param name="keys"/>
    <xsl:param name="unit"/>
    <xsl:param name="pattern"/>
    <xsl:param name="scale" select="1"/>
    <tr>
      <td class="key"><xsl:value-of select="$label"/></td>
      <td class="number">
        <xsl:choose>
          <xsl:when test="$r/Value[@name=substring-before(concat($keys, ' '), ' ')]">
            <xsl:call-template name="point-values"><xsl:with-param name="keys" select="$keys"/><xsl:with-param name="pattern" select="$pattern"/><xsl:with-param name="scale" select="$scale"/></xsl:call-template>
            <xsl:if test="$unit != ''"><xsl:text>&#160;</xsl:text><xsl:value-of select="$unit"/></xsl:if>
          </xsl:when>
          <xsl:otherwise><xsl:call-template name="missing"><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template></xsl:otherwise>
        </xsl:choose>
      </td>
    </tr>
  </xsl:template>

  <xsl:template name="point-values">
    <xsl:param name="keys"/>
    <xsl:param name="pattern"/>
    <xsl:param name="scale"/>
    <xsl:variable name="key" select="substring-before(concat($keys, ' '), ' ')"/>
    <xsl:call-template name="number"><xsl:with-param name="value" select="$r/Value[@name=$key]"/><xsl:with-param name="pattern" select="$pattern"/><xsl:with-param name="scale" select="$scale"/></xsl:call-template>
    <xsl:if test="contains($keys, ' ')">
      <xsl:text>, </xsl:text>
      <xsl:call-template name="point-values"><xsl:with-param name="keys" select="substring-after($keys, ' ')"/><xsl:with-param name="pattern" select="$pattern"/><xsl:with-param name="scale" select="$scale"/></xsl:call-template>
    </xsl:if>
  </xsl:template>

  <xsl:template match="/Container">
    <xsl:variable name="points" select="Value[@name='OverallPointsCalibrated']"/>
    <xsl:variable name="beams" select="Value[@name='MaxNumberOfPoints']"/>
    <xsl:call-template name="service-title-block"/>

    <xsl:call-template name="summary-table">
      <xsl:with-param name="rows">
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_REPORT_BEAMS_CALIBRATED')"/>
          <xsl:with-param name="value" select="$points"/>
          <xsl:with-param name="pattern" select="'0'"/>
          <xsl:with-param name="limit" select="Value[@name='MinOverallPointsNeeded']"/>
          <xsl:with-param name="limit-kind" select="'min'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/>
        </xsl:call-template>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_REPORT_PATTERN_SHARE')"/>
          <xsl:with-param name="value"><xsl:if test="number($beams) &gt; 0 and $points"><xsl:value-of select="100 * $points div $beams"/></xsl:if></xsl:with-param>
          <xsl:with-param name="unit" select="'%'"/>
          <xsl:with-param name="pattern" select="'0.0'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/>
        </xsl:call-template>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_REPORT_PROJ_RMS')"/>
          <xsl:with-param name="value" select="Value[@name='Step1ProjectorPositionRMS-mm']"/>
          <xsl:with-param name="unit" select="'mm'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/>
        </xsl:call-template>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_REPORT_DOE_RMS_X')"/>
          <xsl:with-param name="value" select="Value[@name='Step4ParaboloidCompensationRmsX']"/>
          <xsl:with-param name="unit" select="'px'"/>
          <xsl:with-param name="pattern" select="'0.0000'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/>
        </xsl:call-template>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_REPORT_DOE_RMS_Y')"/>
          <xsl:with-param name="value" select="Value[@name='Step4ParaboloidCompensationRmsY']"/>
          <xsl:with-param name="unit" select="'px'"/>
          <xsl:with-param name="pattern" select="'0.0000'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/>
        </xsl:call-template>
      </xsl:with-param>
    </xsl:call-template>

    <xsl:call-template name="missing-note">
      <xsl:with-param name="items">
        <xsl:if test="not(Value[@name='Step1ProjectorPositionRMS-mm'])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_STEP_CENTRE')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>
        </xsl:if>
        <xsl:if test="not(Value[@name='Step3CrossCenterX'])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_STEP_CROSS')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>
        </xsl:if>
        <xsl:if test="not(Value[@name='Step4ParaboloidCompensationCorespondences'])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_STEP_TABLE')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>
        </xsl:if>
      </xsl:with-param>
    </xsl:call-template>

    <h2><xsl:value-of select="lbl:text('IDS_REPORT_STEP_CENTRE')"/></h2>
    <table class="detail">
      <xsl:call-template name="row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_PROJ_RMS')"/><xsl:with-param name="key" select="'Step1ProjectorPositionRMS-mm'"/><xsl:with-param name="unit" select="'mm'"/></xsl:call-template>
      <xsl:call-template name="row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_PROJ_MAX')"/><xsl:with-param name="key" select="'Step1ProjectorPositionMaxErr-mm'"/><xsl:with-param name="unit" select="'mm'"/></xsl:call-template>
      <xsl:call-template name="row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_PROJ_BEAMS')"/><xsl:with-param name="key" select="'Step1ProjectorPosition1.5SigmaBeams'"/><xsl:with-param name="pattern" select="'0'"/></xsl:call-template>
      <xsl:call-template name="point-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_PROJ_POSITION')"/><xsl:with-param name="keys" select="'Step1ProjectorPosX Step1ProjectorPosY Step1ProjectorPosZ'"/><xsl:with-param name="unit" select="'mm'"/><xsl:with-param name="pattern" select="'0.000'"/><xsl:with-param name="scale" select="1000"/></xsl:call-template>
    </table>
    <xsl:call-template name="picture"><xsl:with-param name="key" select="'beamLines'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_BEAM_LINES')"/><xsl:with-param name="width" select="'75%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>

    <h2><xsl:value-of select="lbl:text('IDS_REPORT_STEP_CROSS')"/></h2>
    <table class="detail">
      <xsl:call-template name="point-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_CROSS_CENTRE')"/><xsl:with-param name="keys" select="'Step3CrossCenterX Step3CrossCenterY'"/><xsl:with-param name="unit" select="''"/><xsl:with-param name="pattern" select="'0.0000'"/></xsl:call-template>
      <xsl:call-template name="point-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_CROSS_ARMS')"/><xsl:with-param name="keys" select="'Step3CrossPointsUp Step3CrossPointsRight Step3CrossPointsDown Step3CrossPointsLeft'"/><xsl:with-param name="unit" select="''"/><xsl:with-param name="pattern" select="'0'"/></xsl:call-template>
    </table>

    <h2><xsl:value-of select="lbl:text('IDS_REPORT_STEP_TABLE')"/></h2>
    <table class="detail">
      <xsl:call-template name="row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_DOE_PAIRS')"/><xsl:with-param name="key" select="'Step4ParaboloidCompensationCorespondences'"/><xsl:with-param name="pattern" select="'0'"/></xsl:call-template>
      <xsl:call-template name="row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_DOE_RMS_X')"/><xsl:with-param name="key" select="'Step4ParaboloidCompensationRmsX'"/><xsl:with-param name="unit" select="'px'"/><xsl:with-param name="pattern" select="'0.0000'"/></xsl:call-template>
      <xsl:call-template name="row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_DOE_RMS_Y')"/><xsl:with-param name="key" select="'Step4ParaboloidCompensationRmsY'"/><xsl:with-param name="unit" select="'px'"/><xsl:with-param name="pattern" select="'0.0000'"/></xsl:call-template>
      <xsl:call-template name="row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_BEAMS_CALIBRATED')"/><xsl:with-param name="key" select="'OverallPointsCalibrated'"/><xsl:with-param name="pattern" select="'0'"/></xsl:call-template>
      <xsl:call-template name="row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_BEAMS_PATTERN')"/><xsl:with-param name="key" select="'MaxNumberOfPoints'"/><xsl:with-param name="pattern" select="'0'"/></xsl:call-template>
    </table>
    <xsl:call-template name="picture"><xsl:with-param name="key" select="'beamResiduals'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_BEAM_RESIDUALS')"/><xsl:with-param name="width" select="'80%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>

    <h2><xsl:value-of select="lbl:text('IDS_REPORT_ALL_VALUES')"/></h2>
    <xsl:call-template name="values-table"/>
    <xsl:apply-templates select="Container[@name != 'ReportPictures']"/>
  </xsl:template>
</xsl:stylesheet>
